// What the events of a turn and the answers to approvals do to a chat's transcript: pure
// functions of the message list, kept apart from the store that decides which list they change.
import type { AgentMessage } from '../types';
import {
  appendStreamDelta,
  expireApproval,
  isRunningToolStart,
  isStreamingMessage,
  makeToolMessage,
  newStreamingMessage,
  toolCompletedId,
  toolPartOf,
  toolStartId,
  withoutStatusMessages,
} from './chatMessages';
import { argumentsObject, type AgentRuntimeEvent } from './runtimeEvents';

function withRequestId(
  list: AgentMessage[],
  requestId: string,
  change: (message: AgentMessage) => AgentMessage,
): AgentMessage[] {
  return list.map((message) =>
    toolPartOf(message)?.requestId === requestId ? change(message) : message,
  );
}

// The card of an approval the core no longer waits for.
export function expireRequest(list: AgentMessage[], requestId: string): AgentMessage[] {
  return withRequestId(list, requestId, expireApproval);
}

// The card of an answered approval, with the arguments the user approved when given.
export function answerRequest(
  list: AgentMessage[],
  requestId: string,
  approved: boolean,
  args: unknown,
): AgentMessage[] {
  return withRequestId(list, requestId, (message) => {
    const part = toolPartOf(message);
    const answered = makeToolMessage({
      id: message.id,
      chatId: message.chatId,
      tool: part?.tool || 'tool',
      status: approved ? 'approved' : 'denied',
      arguments: argumentsObject(args ?? part?.arguments),
      requestId,
    });
    return { ...answered, createdAt: message.createdAt };
  });
}

function lastIndexOf(list: AgentMessage[], test: (message: AgentMessage) => boolean): number {
  for (let at = list.length - 1; at >= 0; at -= 1) if (test(list[at])) return at;
  return -1;
}

// The change an event makes in its own chat's list.
export function applyEventToTranscript(
  list: AgentMessage[],
  event: AgentRuntimeEvent,
): AgentMessage[] {
  const chatId = event.chatId;
  const rest = withoutStatusMessages(list, chatId);
  switch (event.type) {
    case 'turnStarted':
      return list;
    case 'turnCompleted':
    case 'turnFailed':
      return rest;
    case 'textDelta':
    case 'thinkingDelta': {
      const kind = event.type === 'textDelta' ? 'text' : 'thinking';
      const last = rest[rest.length - 1];
      if (last && isStreamingMessage(last, chatId))
        return [...rest.slice(0, -1), appendStreamDelta(last, kind, event.text)];
      return [...rest, newStreamingMessage(chatId, kind, event.text)];
    }
    case 'toolStarted':
      return [
        ...rest,
        makeToolMessage({
          id: toolStartId(chatId, event.tool),
          chatId,
          tool: event.tool,
          status: 'running',
          arguments: argumentsObject(event.arguments),
          display: event.display,
        }),
      ];
    case 'toolApprovalRequested': {
      if (rest.some((message) => toolPartOf(message)?.requestId === event.requestId)) return rest;
      const approval = makeToolMessage({
        id: event.messageId,
        chatId,
        tool: event.tool,
        status: 'approval_required',
        arguments: argumentsObject(event.arguments),
        requestId: event.requestId,
        display: event.display,
      });
      const at = lastIndexOf(rest, (message) => isRunningToolStart(message, chatId, event.tool));
      if (at === -1) return [...rest, approval];
      return [...rest.slice(0, at), approval, ...rest.slice(at + 1)];
    }
    case 'toolCompleted': {
      const at = lastIndexOf(
        rest,
        (message) => message.role === 'tool' && message.chatId === chatId,
      );
      const replaced = at === -1 ? null : toolPartOf(rest[at]);
      // The arguments that ran: after an edited approval they are the user's, not the model's.
      const ran =
        event.arguments === undefined
          ? argumentsObject(replaced?.arguments)
          : argumentsObject(event.arguments);
      const completed = makeToolMessage({
        id: at === -1 ? toolCompletedId(chatId, event.tool) : rest[at].id,
        chatId,
        tool: event.tool,
        status: event.success ? 'succeeded' : 'failed',
        arguments: ran,
        output: event.output,
        display: event.display,
      });
      if (at === -1) return [...rest, completed];
      return [
        ...rest.slice(0, at),
        { ...completed, createdAt: rest[at].createdAt },
        ...rest.slice(at + 1),
      ];
    }
    default:
      return list;
  }
}
