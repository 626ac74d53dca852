import { describe, expect, it } from 'vitest';
import type { AgentMessage } from '../types';
import {
  appendStreamDelta,
  chatTitleFromText,
  expireApproval,
  makeToolMessage,
  maxStreamedReplyBytes,
  mergeMessages,
  withThinkingStatus,
} from './chatMessages';

const message = (id: string, createdAt: string, content = id): AgentMessage => ({
  id,
  chatId: 'c',
  role: 'assistant',
  content,
  parts: [],
  createdAt,
});

describe('chatTitleFromText', () => {
  it.each([
    ['short', 'short'],
    ['  many \n\t blanks  here ', 'many blanks here'],
    ['\u3000\u00a0', 'New chat'],
    ['a'.repeat(64), 'a'.repeat(64)],
    ['a'.repeat(65), 'a'.repeat(64) + '...'],
    ['😀'.repeat(70), '😀'.repeat(64) + '...'],
  ])('%j → %j', (text, title) => {
    expect(chatTitleFromText(text)).toBe(title);
  });
});

describe('message list steps', () => {
  it('merges by id with the newer copy winning, in creation order', () => {
    const merged = mergeMessages(
      [message('b', '2026-01-01T00:00:02Z'), message('a', '2026-01-01T00:00:01Z', 'old')],
      [message('a', '2026-01-01T00:00:01Z', 'new'), message('c', '2026-01-01T00:00:00Z')],
    );
    expect(merged.map((m) => `${m.id}:${m.content}`)).toEqual(['c:c', 'a:new', 'b:b']);
  });

  it('keeps one Thinking line per chat', () => {
    const once = withThinkingStatus([], 'c');
    expect(withThinkingStatus(once, 'c').map((m) => m.id)).toEqual(['thinking-c']);
  });

  it('appends a thinking delta to running thinking and a text delta after it', () => {
    let streaming = appendStreamDelta(message('s', ''), 'thinking', 'a');
    streaming = appendStreamDelta(streaming, 'thinking', 'b');
    expect(streaming.parts).toEqual([{ type: 'thinking', text: 'ab', status: 'running' }]);
    expect(streaming.content).toBe('');
  });

  it.each([
    ['approval_required', 'Create rule approval expired', 'cancelled'],
    ['succeeded', 'Create rule succeeded', 'succeeded'],
  ] as const)('expires only a waiting approval (%s)', (status, content, after) => {
    const tool = makeToolMessage({
      id: 't',
      chatId: 'c',
      tool: 'create_rule',
      status,
      arguments: {},
    });
    const expired = expireApproval(tool);
    expect(expired.content).toBe(content);
    expect((expired.parts as { status: string }[])[0].status).toBe(after);
  });
});

describe('a streamed reply past the bound the store keeps', () => {
  const mib = maxStreamedReplyBytes;
  const stream = (pieces: ['text' | 'thinking', string][]) =>
    pieces.reduce((at, [kind, text]) => appendStreamDelta(at, kind, text), message('s', ''));
  const note = (count: number) => `\n\n[reply cut: ${count} more characters]`;

  it.each([
    ['exactly 1 MiB of ASCII', [['text', 'a'.repeat(mib)]], 'a'.repeat(mib)],
    ['one character past it', [['text', 'a'.repeat(mib + 1)]], 'a'.repeat(mib) + note(1)],
    [
      '18 MB in three pieces of 6 MB',
      [0, 1, 2].map(() => ['text', 'b'.repeat(6_000_000)]),
      'b'.repeat(mib) + note(18_000_000 - mib),
    ],
    [
      'two-byte characters, cut between them',
      [['text', 'é'.repeat(mib / 2 + 3)]],
      'é'.repeat(mib / 2) + note(3),
    ],
    [
      'four-byte characters counted once each',
      [['text', 'x' + '😀'.repeat(mib / 4 + 1)]],
      'x' + '😀'.repeat(mib / 4 - 1) + note(2),
    ],
    [
      'pieces after the cut only raise the count',
      [
        ['text', 'c'.repeat(mib)],
        ['text', 'dd'],
        ['thinking', 'eee'],
        ['text', '😀'],
      ],
      'c'.repeat(mib) + note(6),
    ],
  ] as [string, ['text' | 'thinking', string][], string][])('%s', (_name, pieces, content) => {
    expect(stream(pieces).content).toBe(content);
  });

  it('counts thinking against the bound, closes it at the cut, and ends with the note', () => {
    const reply = stream([
      ['thinking', 't'.repeat(mib - 1)],
      ['text', 'ok'],
      ['thinking', 'more'],
    ]);
    expect(reply.parts).toEqual([
      { type: 'thinking', text: 't'.repeat(mib - 1), status: 'completed' },
      { type: 'text', text: 'o' },
      { type: 'text', text: note(5) },
    ]);
    expect(reply.content).toBe('o' + note(5));
  });
});
