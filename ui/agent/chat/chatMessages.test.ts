import { describe, expect, it } from 'vitest';
import type { AgentMessage } from '../types';
import {
  appendStreamDelta,
  chatTitleFromText,
  expireApproval,
  makeToolMessage,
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
