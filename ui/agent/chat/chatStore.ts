// The chat state of one account, without React: its chats, the shown chat and its messages, the
// turns in progress, and the actions that change them.
//
// `messages` only ever holds the shown chat's messages. Events of a turn change the transcript only
// while their chat is shown; their side effects (the mailbox, the agent records, the running marks)
// happen for every chat of this account. Actions read the store afresh after every wait, because
// events and answers interleave with the user at each one.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { trimWs } from '../../mail/model/text';
import { messageOf } from '../../shell/bridge';
import { call } from '../../shell/commands';
import { setIfChanged } from '../../shell/storeChange';
import { agentRecordsChanged, toolCallFinished } from '../storeFlows';
import type { AgentApprovalMode, AgentChat, AgentMessage } from '../types';
import {
  chatTitleFromText,
  expireApproval,
  makeTextMessage,
  mergeMessages,
  toolPartOf,
  withoutStatusMessages,
  withoutStreamingMessages,
  withThinkingStatus,
} from './chatMessages';
import type { AgentRuntimeEvent } from './runtimeEvents';
import { answerRequest, applyEventToTranscript, expireRequest } from './transcript';

export interface AgentChatData {
  chats: AgentChat[];
  activeChatId: string | null;
  messages: AgentMessage[];
  loadingChats: boolean;
  loadingMessages: boolean;
  // Chats whose turn the core reports running, the latest started last.
  running: readonly string[];
  // Chats whose turn this page asked for and is still waiting on.
  openTurns: ReadonlySet<string>;
  stopping: ReadonlySet<string>;
  error: string | null;
  approvalMode: AgentApprovalMode;
}

export interface AgentChatActions {
  setApprovalMode(mode: AgentApprovalMode): void;
  setActiveChatId(chatId: string | null): void;
  createChat(title?: string): Promise<AgentChat>;
  deleteChat(chatId: string): Promise<void>;
  renameChat(chatId: string, title: string): Promise<AgentChat>;
  sendMessage(text: string): Promise<AgentMessage | null>;
  cancelTurn(): Promise<void>;
  respondToToolApproval(requestId: string, approved: boolean, args?: unknown): Promise<void>;
  clearError(): void;
  refreshChats(): Promise<void>;
}

export type AgentChatStore = Pick<StoreApi<AgentChatData>, 'getState' | 'subscribe'> & {
  actions: AgentChatActions;
  // One `agent-runtime-event` of the core.
  handleEvent(event: AgentRuntimeEvent): void;
};

// The previous choice while it still exists, else the first chat, else none.
export function chooseActiveChatId(
  previous: string | null,
  chats: readonly AgentChat[],
): string | null {
  if (previous !== null && chats.some((chat) => chat.id === previous)) return previous;
  return chats[0]?.id ?? null;
}

export function createChatStore(accountId: string): AgentChatStore {
  const store = createStore<AgentChatData>(() => ({
    chats: [],
    activeChatId: null,
    messages: [],
    loadingChats: true,
    loadingMessages: false,
    running: [],
    openTurns: new Set(),
    stopping: new Set(),
    error: null,
    approvalMode: 'auto',
  }));
  const get = store.getState;
  const set = (change: Partial<AgentChatData>) => setIfChanged(store, change);

  // Chats of this account: listed, or started here before a list names them.
  const knownChats = new Set<string>();
  // Approval requests still waiting in a turn, so a return to that chat keeps their cards live.
  const liveRequests = new Map<string, string>();

  const markRunning = (chatId: string) =>
    set({ running: [...get().running.filter((id) => id !== chatId), chatId] });
  const clearRunning = (chatId: string) => {
    const running = get().running;
    if (running.includes(chatId)) set({ running: running.filter((id) => id !== chatId) });
  };
  const setMember = (key: 'openTurns' | 'stopping', chatId: string, member: boolean) => {
    const members = get()[key];
    if (members.has(chatId) === member) return;
    const next = new Set(members);
    if (member) next.add(chatId);
    else next.delete(chatId);
    set({ [key]: next });
  };

  const editShown = (chatId: string, change: (list: AgentMessage[]) => AgentMessage[]) => {
    if (get().activeChatId === chatId) set({ messages: change(get().messages) });
  };

  // The shown chat's stored messages. A switch clears the list at once, so another chat's
  // transcript never shows.
  const loadShown = (chatId: string | null) => {
    if (chatId === null) {
      set({ messages: [], loadingMessages: false });
      return;
    }
    set({
      messages: get().messages.filter((message) => message.chatId === chatId),
      loadingMessages: true,
      error: null,
    });
    call('list_message', { accountId, chatId }).then(
      (loaded) => {
        if (get().activeChatId !== chatId) return;
        const shown = loaded.map((message) => {
          const requestId = toolPartOf(message)?.requestId;
          return requestId && liveRequests.get(requestId) === chatId
            ? message
            : expireApproval(message);
        });
        set({ messages: mergeMessages(get().messages, shown), loadingMessages: false });
      },
      (reason: unknown) => {
        if (get().activeChatId !== chatId) return;
        set({ error: messageOf(reason), loadingMessages: false });
      },
    );
  };

  // A chat that `sendMessage` just created is not loaded: its turn's end loads it.
  const showChat = (chatId: string | null, load = true) => {
    if (get().activeChatId === chatId) return;
    set({ activeChatId: chatId });
    if (load) loadShown(chatId);
  };

  const listChats = async () => {
    const listed = await call('list_chat', { accountId });
    for (const chat of listed) knownChats.add(chat.id);
    set({ chats: listed });
    return listed;
  };

  const refreshChats = async () => {
    set({ loadingChats: true, error: null });
    try {
      const listed = await listChats();
      showChat(chooseActiveChatId(get().activeChatId, listed));
    } catch (reason) {
      set({ error: messageOf(reason) });
    } finally {
      set({ loadingChats: false });
    }
  };

  const relistQuietly = async () => {
    try {
      await listChats();
    } catch (reason) {
      set({ error: messageOf(reason) });
    }
  };

  const putFirst = (chat: AgentChat) =>
    set({ chats: [chat, ...get().chats.filter((other) => other.id !== chat.id)], messages: [] });

  const endTurn = (chatId: string) => {
    setMember('openTurns', chatId, false);
    setMember('stopping', chatId, false);
    clearRunning(chatId);
    for (const [requestId, owner] of liveRequests)
      if (owner === chatId) liveRequests.delete(requestId);
  };

  const handleEvent = (event: AgentRuntimeEvent) => {
    const chatId = event.chatId;
    if (typeof chatId !== 'string' || !knownChats.has(chatId)) return;
    switch (event.type) {
      case 'turnStarted':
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

  const actions: AgentChatActions = {
    setApprovalMode: (approvalMode) => set({ approvalMode }),
    setActiveChatId: (chatId) => showChat(chatId),
    clearError: () => set({ error: null }),
    refreshChats,

    createChat: async (title) => {
      const chat = await call(
        'create_chat_record',
        title === undefined ? { accountId } : { accountId, title },
      );
      knownChats.add(chat.id);
      putFirst(chat);
      showChat(chat.id);
      return chat;
    },

    sendMessage: async (text) => {
      const content = trimWs(text);
      if (content === '') return null;
      set({ error: null });
      let chatId = get().activeChatId;
      if (chatId === null) {
        const chat = await call('create_chat_record', {
          accountId,
          title: chatTitleFromText(content),
        });
        knownChats.add(chat.id);
        putFirst(chat);
        showChat(chat.id, false);
        chatId = chat.id;
      }
      if (get().openTurns.has(chatId)) return null;
      const turnChat = chatId;
      setMember('openTurns', turnChat, true);
      markRunning(turnChat);
      editShown(turnChat, (list) =>
        withThinkingStatus(
          [...withoutStatusMessages(list, turnChat), makeTextMessage(turnChat, content)],
          turnChat,
        ),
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
        endTurn(turnChat);
        editShown(turnChat, (list) => withoutStatusMessages(list, turnChat));
        set({ error: messageOf(reason) });
        void relistQuietly();
        throw reason;
      }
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

    deleteChat: async (chatId) => {
      await call('delete_chat', { accountId, chatId });
      const rest = get().chats.filter((chat) => chat.id !== chatId);
      set({ chats: rest });
      if (get().activeChatId === chatId) {
        set({ messages: [] });
        showChat(rest[0]?.id ?? null);
      }
    },

    renameChat: async (chatId, title) => {
      const renamed = await call('rename_chat', { accountId, chatId, title });
      set({ chats: get().chats.map((chat) => (chat.id === chatId ? renamed : chat)) });
      return renamed;
    },
  };

  return { getState: store.getState, subscribe: store.subscribe, actions, handleEvent };
}
