import { describe, expect, it, vi } from 'vitest';
import { readStoredLayouts, storedText } from './layoutStore';

const fresh = '{"state":{"workspaceSidebarLayouts":{"chat":null,"attention":null}},"version":2}';
const stored = (chat: unknown, attention: unknown = null, version: unknown = 2) =>
  JSON.stringify({ state: { workspaceSidebarLayouts: { chat, attention } }, version });

// The text under the key after a start: written back, or left as it was.
function afterStart(text: string | null): string | null {
  const start = readStoredLayouts(text);
  return start.write ? storedText(start.layouts) : text;
}

describe('the layout store at start', () => {
  it.each([
    ['nothing stored', null, fresh],
    ['text that is not JSON', '{', '{'],
    ['another version', stored({ content: 60, chat: 40 }, null, 1), fresh],
    ['a valid layout', stored({ content: 60, chat: 40 }), stored({ content: 60, chat: 40 })],
    ['sizes outside 0..100', stored({ content: -5, chat: 105 }), fresh],
    ['sizes as strings', stored({ content: '60', chat: '40' }), fresh],
    ['sizes that fill 80 %', stored({ content: 50, chat: 30 }), fresh],
    [
      'one bad kind beside a good one',
      stored({ content: 'x', chat: -3 }, { content: 40, chat: 60 }),
      stored(null, { content: 40, chat: 60 }),
    ],
  ])('%s', (_what, text, expected) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(afterStart(text)).toBe(expected);
  });
});
