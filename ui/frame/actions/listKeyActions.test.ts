// @vitest-environment node
// Each key of the mail list runs the frame action it names, and only that one.
import { describe, expect, it } from 'vitest';
import type { ViewKeyId } from '../../shell/mailActions';
import { createListKeyActions } from './listKeyActions';
import type { NavigationActions } from './navigationActions';
import type { ThreadActions } from './threadActions';

// Actions that record their name and arguments when run.
function recorder<T extends object>(side: string, ran: string[]): T {
  return new Proxy({} as T, {
    get:
      (_, name) =>
      (...args: unknown[]) =>
        void ran.push(`${side}.${String(name)}(${args.join(', ')})`),
  });
}

// Every list key, with what it runs; a key missing here fails the type check.
const runs: Record<ViewKeyId<'list'>, string> = {
  next: 'threads.move(1)',
  previous: 'threads.move(-1)',
  open: 'threads.openSelected()',
  close: 'threads.closeReader()',
  archive: 'threads.archiveSelected()',
  trash: 'threads.trashSelected()',
  star: 'threads.starSelected()',
  remind: 'threads.remindSelected()',
  reply: 'threads.replySelected()',
  forward: 'threads.forwardSelected()',
  compose: 'navigation.compose()',
};

describe('list key actions', () => {
  it.each(Object.entries(runs))('%s runs %s', (key, wanted) => {
    const ran: string[] = [];
    const keys = createListKeyActions(
      recorder<ThreadActions>('threads', ran),
      recorder<NavigationActions>('navigation', ran),
    );
    expect(Object.keys(keys).sort()).toEqual(Object.keys(runs).sort());
    keys[key as ViewKeyId<'list'>]();
    expect(ran).toEqual([wanted]);
  });
});
