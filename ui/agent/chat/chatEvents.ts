// One `agent-runtime-event` of the core: its side effects happen for every chat of this account,
// its change of the transcript only while its chat is shown.
import { agentRecordsChanged, toolCallFinished } from '../storeFlows';
import type { ChatStoreCore } from './chatStoreCore';
import type { AgentRuntimeEvent } from './runtimeEvents';
import { applyEventToTranscript } from './transcript';

export function createChatEventHandler(core: ChatStoreCore): (event: AgentRuntimeEvent) => void {
  const {
    accountId,
    knownChats,
    liveRequests,
    startedTurns,
    markRunning,
    clearRunning,
    editShown,
  } = core;
  return (event) => {
    const chatId = event.chatId;
    if (typeof chatId !== 'string' || !knownChats.has(chatId)) return;
    switch (event.type) {
      case 'turnStarted':
        startedTurns.add(chatId);
        markRunning(chatId);
        return;
      case 'turnCompleted':
      case 'turnFailed':
        clearRunning(chatId);
        break;
      case 'toolApprovalRequested':
        liveRequests.set(event.requestId, chatId);
        agentRecordsChanged(accountId, { kind: 'activityChanged', chatId });
        break;
      case 'toolCompleted':
        toolCallFinished(accountId, {
          tool: event.tool,
          arguments: event.arguments,
          success: event.success,
          chatId,
        });
        break;
      case 'textDelta':
      case 'thinkingDelta':
      case 'toolStarted':
        break;
      default:
        return;
    }
    editShown(chatId, (list) => applyEventToTranscript(list, event));
  };
}
