// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { keymapOf, mailActions, type MailView } from './mailActions';

const views: MailView[] = [
  'frame',
  'list',
  'reader',
  'readerBox',
  'attachmentPreview',
  'composer',
  'settings',
  'agentHome',
  'review',
];

const pressesOf = (binding: { keys: readonly string[]; meta?: boolean }) =>
  binding.keys.map((key) => `${binding.meta ? '⌘' : ''}${key}`);

describe('the mail actions', () => {
  it('give each key press to one action only', () => {
    const presses = Object.values(mailActions).flatMap(pressesOf);
    expect(presses.length).toBe(new Set(presses).size);
  });

  it.each(views)('let the %s view take a press only for the action it means', (view) => {
    const actionOf = new Map(
      Object.entries(mailActions).flatMap(([id, action]) =>
        pressesOf(action).map((press) => [press, id] as const),
      ),
    );
    for (const binding of keymapOf(view)) {
      const actions = new Set(pressesOf(binding).map((press) => actionOf.get(press)));
      expect([...actions], `${view}.${binding.id}`).toHaveLength(1);
      expect(actions.has(undefined), `${view}.${binding.id}`).toBe(false);
    }
  });
});
