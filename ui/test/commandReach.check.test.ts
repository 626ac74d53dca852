// @vitest-environment node
// The reach check against small tables and sources written here.
import { describe, expect, it } from 'vitest';
import { checkCommandReach, treeSources, withoutPageCaller } from './commandReach.check.mjs';

const row = (name: string, testHook = false) => ({ name, testHook, args: [] });
const source = (file: string, text: string) => ({ file, text });
const table = [row('list_chat'), row('plugin:event|listen'), row('test_echo', true)];
const reached = {
  tests: [source('tests/unit/a.cpp', 'invoke("list_chat")'), source('t.mjs', "call('test_echo')")],
  page: [source('ui/agent/chat/store.ts', "call('list_chat', { accountId })")],
};
const none = new Map<string, string>();

describe('command reach check', () => {
  it('passes when a test and the page call every application row, plugin rows left out', () => {
    const { ok, message } = checkCommandReach(table, reached, none);
    expect(ok).toBe(true);
    expect(message).toContain("each of the core's 2 rows, and the page each of its 1");
  });

  it.each<[string, ReturnType<typeof row>[], typeof reached, Map<string, string>, string[]]>([
    [
      'a row no test names',
      [...table, row('rename_chat')],
      { ...reached, page: [...reached.page, source('ui/x.ts', "call('rename_chat')")] },
      none,
      ['rename_chat: no unit, page or window test calls it'],
    ],
    [
      'a test-hook row no test names',
      [...table, row('test_emit_events', true)],
      reached,
      none,
      ['test_emit_events: no unit, page or window test calls it'],
    ],
    [
      'an application row no page file names (a name in a comment is not a call)',
      [...table, row('delete_chat')],
      {
        tests: [...reached.tests, source('w.mjs', "invoke('delete_chat')")],
        page: [...reached.page, source('ui/x.ts', '// delete_chat later')],
      },
      none,
      ['delete_chat: nothing of the page calls it'],
    ],
    [
      'a row kept for the core that the page now calls',
      table,
      reached,
      new Map([['list_chat', 'why']]),
      ['list_chat: listed in withoutPageCaller, but it is called by the page'],
    ],
    [
      'a row kept for the core that the table lost',
      table,
      reached,
      new Map([['gone', 'why']]),
      ['gone: listed in withoutPageCaller, but it is no row of the table'],
    ],
  ])('fails naming %s', (_, rows, sources, exempt, expected) => {
    const { ok, message } = checkCommandReach(rows, sources, exempt);
    expect(ok).toBe(false);
    for (const line of expected) expect(message).toContain(line);
  });

  it('reads the tests and the page rooms of the tree, without page tests or the generated map', () => {
    const { tests, page } = treeSources();
    expect(tests.some(({ file }) => file === 'tests/window/keyboard.test.mjs')).toBe(true);
    expect(page.some(({ file }) => file === 'ui/shell/accounts.ts')).toBe(true);
    expect(page.some(({ file }) => file.includes('.test.') || file.endsWith('generated.ts'))).toBe(
      false,
    );
    expect([...withoutPageCaller.values()].every((why) => why.length > 0)).toBe(true);
  });
});
