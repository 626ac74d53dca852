// A turn of the agent from the page: sending a message (making the chat when none is shown),
// stopping the running turn, and answering a tool's approval request.
import { trimWs } from '../../mail/model/text';
import { messageOf } from '../../shell/bridge';
import { call } from '../../shell/commands';
import { agentRecordsChanged } from '../storeFlows';
import {
  chatTitleFromText,
  expireApproval,
  makeTextMessage,
  withoutStatusMessages,
  withoutStreamingMessages,
  withThinkingStatus,
} from './chatMessages';
import type { ChatListing } from './chatListing';
import type { AgentChatActions } from './chatStoreTypes';
import type { ChatStoreCore } from './chatStoreCore';
import { answerRequest, expireRequest } from './transcript';

// A question the core never stored (a full disk, no configuration): the transcript drops it and the
// field gets it back, so nothing looks asked that was not.
export class UnsentQuestion extends Error {
  override name = 'UnsentQuestion';
  constructor(readonly reason: unknown) {
    super(messageOf(reason));
  }
}

export function createTurnActions(
  core: ChatStoreCore,
  { showChat, relistQuietly, putFirst }: ChatListing,
): Pick<AgentChatActions, 'sendMessage' | 'cancelTurn' | 'respondToToolApproval'> {
  const { accountId, get, set, knownChats, liveRequests, startedTurns } = core;
  const { markRunning, clearRunning, setMember, editShown, endTurn } = core;
  return {
    sendMessage: async (text) => {
      const content = trimWs(text);
      if (content === '') return null;
      set({ error: null });
      let chatId = get().activeChatId;
      if (chatId === null) {
        let chat;
        try {
          chat = await call('create_chat_record', { accountId, title: chatTitleFromText(content) });
        } catch (reason) {
          set({ error: messageOf(reason) });
          throw new UnsentQuestion(reason);
        }
        knownChats.add(chat.id);
        putFirst(chat);
        showChat(chat.id, false);
        chatId = chat.id;
      }
      if (get().openTurns.has(chatId)) return null;
      const turnChat = chatId;
      setMember('openTurns', turnChat, true);
      markRunning(turnChat);
      startedTurns.delete(turnChat);
      const question = makeTextMessage(turnChat, content);
      editShown(turnChat, (list) =>
        withThinkingStatus([...withoutStatusMessages(list, turnChat), question], turnChat),
      );
      let result;
      try {
        result = await call('run_agent_turn', {
          accountId,
          chatId: turnChat,
          content,
          approvalMode: get().approvalMode,
        });
      } catch (reason) {
        const stored = startedTurns.delete(turnChat);
        endTurn(turnChat);
        editShown(turnChat, (list) =>
          withoutStatusMessages(list, turnChat).filter((m) => stored || m.id !== question.id),
        );
        set({ error: messageOf(reason) });
        void relistQuietly();
        throw stored ? reason : new UnsentQuestion(reason);
      }
      startedTurns.delete(turnChat);
      endTurn(turnChat);
      const answered = result.chatId;
      if (get().activeChatId === answered) {
        try {
          const loaded = await call('list_message', { accountId, chatId: answered });
          editShown(answered, () => withoutStreamingMessages(loaded.map(expireApproval), answered));
        } catch (reason) {
          if (get().activeChatId === answered) set({ error: messageOf(reason) });
        }
      }
      await relistQuietly();
      return result.userMessage;
    },

    cancelTurn: async () => {
      const { activeChatId: shown, running, openTurns } = get();
      const chatId =
        shown !== null && (running.includes(shown) || openTurns.has(shown))
          ? shown
          : (running[running.length - 1] ?? null);
      if (chatId === null) return;
      if (openTurns.has(chatId)) setMember('stopping', chatId, true);
      try {
        await call('cancel_agent_turn', { accountId, chatId });
      } catch (reason) {
        setMember('stopping', chatId, false);
        throw reason;
      }
      // The turn's call settles later; until then the chat stays "Stopping…".
      if (!get().openTurns.has(chatId)) setMember('stopping', chatId, false);
      clearRunning(chatId);
      editShown(chatId, (list) => withoutStatusMessages(list, chatId));
    },

    respondToToolApproval: async (requestId, approved, args) => {
      const payload =
        args === undefined ? { requestId, approved } : { requestId, approved, arguments: args };
      try {
        await call('respond_agent_tool_approval', payload);
      } catch (reason) {
        liveRequests.delete(requestId);
        set({ messages: expireRequest(get().messages, requestId), error: messageOf(reason) });
        return;
      }
      liveRequests.delete(requestId);
      set({ messages: answerRequest(get().messages, requestId, approved, args) });
      agentRecordsChanged(accountId, {
        kind: 'activityChanged',
        chatId: get().activeChatId ?? undefined,
      });
    },
  };
}
