import { describe, expect, it } from 'vitest';
import type { AgentMessage } from '../types';
import { makeStatusMessage, makeToolMessage, type ToolCallStatus } from './chatMessages';
import { callsThatRan, oneRowPerCall } from './callRows';

const tool = (
  id: string,
  status: ToolCallStatus,
  requestId?: string,
  name = 'gmail_trash_thread',
) =>
  makeToolMessage({
    id,
    chatId: 'c1',
    tool: name,
    status,
    arguments: { threadId: 't1' },
    requestId,
  });
const said = (id: string): AgentMessage => ({
  id,
  chatId: 'c1',
  role: 'assistant',
  content: 'ok',
  parts: [{ type: 'text', text: 'ok' }],
  createdAt: '2025-01-01T00:00:00Z',
});
const ids = (messages: readonly AgentMessage[]) => messages.map((message) => message.id);

describe('oneRowPerCall', () => {
  it.each([
    [
      'a denied call as the store keeps it',
      [tool('ask', 'denied', 'r1'), tool('res', 'denied')],
      ['res'],
    ],
    [
      'an approved call and its result',
      [tool('ask', 'approved', 'r1'), tool('res', 'succeeded')],
      ['res'],
    ],
    [
      'an approved call that failed',
      [tool('ask', 'approved', 'r1'), tool('res', 'failed')],
      ['res'],
    ],
    [
      'a status line between the two',
      [tool('ask', 'denied', 'r1'), makeStatusMessage('c1'), tool('res', 'denied')],
      ['thinking-c1', 'res'],
    ],
    ['an approval still waiting', [tool('ask', 'approval_required', 'r1')], ['ask']],
    ['an answered approval whose call has not ended', [tool('ask', 'approved', 'r1')], ['ask']],
    [
      'the next call is of another tool',
      [
        tool('ask', 'approved', 'r1'),
        tool('other', 'succeeded', undefined, 'gmail_archive_thread'),
      ],
      ['ask', 'other'],
    ],
    [
      'the next tool message is another approval',
      [tool('ask', 'denied', 'r1'), tool('ask2', 'approval_required', 'r2')],
      ['ask', 'ask2'],
    ],
    [
      'the agent spoke in between',
      [tool('ask', 'approved', 'r1'), said('a1'), tool('res', 'succeeded')],
      ['ask', 'a1', 'res'],
    ],
    [
      'an expired approval',
      [tool('ask', 'cancelled', 'r1'), tool('res', 'failed')],
      ['ask', 'res'],
    ],
  ])('%s', (_what, messages, shown) => {
    expect(ids(oneRowPerCall(messages))).toStrictEqual(shown);
  });
});

describe('callsThatRan', () => {
  it('counts only calls that ended with their action done', () => {
    const statuses: ToolCallStatus[] = [
      'running',
      'approval_required',
      'approved',
      'denied',
      'cancelled',
      'failed',
      'succeeded',
    ];
    const messages = [said('a1'), ...statuses.map((status) => tool(status, status))];
    expect(ids(callsThatRan(messages))).toStrictEqual(['succeeded']);
  });
});
