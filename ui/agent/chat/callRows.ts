// One row per tool call. An answered approval is followed by the call's result message (the
// store keeps both): the result stands for the call, so a denied or approved call is not shown,
// or counted, twice.
import type { AgentMessage } from '../types';
import { toolPartOf } from './chatMessages';

const answered = new Set(['approved', 'denied']);
const ended = new Set(['succeeded', 'failed', 'denied']);

function isResultOf(approval: AgentMessage, later: readonly AgentMessage[]): boolean {
  const asked = toolPartOf(approval);
  // Status lines may stand between the two; anything else means another step came first.
  const next = later.find((message) => message.role !== 'system');
  const result = next?.role === 'tool' ? toolPartOf(next) : null;
  return (
    asked !== null &&
    result !== null &&
    result.tool === asked.tool &&
    !result.requestId &&
    ended.has(result.status)
  );
}

export function oneRowPerCall(messages: readonly AgentMessage[]): AgentMessage[] {
  return messages.filter((message, at) => {
    if (message.role !== 'tool') return true;
    const part = toolPartOf(message);
    if (!part?.requestId || !answered.has(part.status)) return true;
    return !isResultOf(message, messages.slice(at + 1));
  });
}

// The calls that ran to the end: an approval waiting, a running call, a denied or a failed one
// took no action.
export function callsThatRan(messages: readonly AgentMessage[]): AgentMessage[] {
  return messages.filter(
    (message) => message.role === 'tool' && toolPartOf(message)?.status === 'succeeded',
  );
}
