// The chat state of one account, without React: its chats, the shown chat and its messages, the
// turns in progress, and the actions that change them.
//
// `messages` only ever holds the shown chat's messages. Events of a turn change the transcript only
// while their chat is shown; their side effects (the mailbox, the agent records, the running marks)
// happen for every chat of this account. Actions read the store afresh after every wait, because
// events and answers interleave with the user at each one.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { call } from '../../shell/commands';
import { createChatEventHandler } from './chatEvents';
import { createChatListing } from './chatListing';
import { createChatStoreCore } from './chatStoreCore';
import type { AgentChatActions, AgentChatData } from './chatStoreTypes';
import { createTurnActions } from './chatTurns';
import type { AgentRuntimeEvent } from './runtimeEvents';

export type AgentChatStore = Pick<StoreApi<AgentChatData>, 'getState' | 'subscribe'> & {
  actions: AgentChatActions;
  // One `agent-runtime-event` of the core.
  handleEvent(event: AgentRuntimeEvent): void;
};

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
  const core = createChatStoreCore(accountId, store);
  const { get, set, knownChats } = core;
  const listing = createChatListing(core);
  const { showChat, putFirst } = listing;

  const actions: AgentChatActions = {
    setApprovalMode: (approvalMode) => set({ approvalMode }),
    setActiveChatId: (chatId) => showChat(chatId),
    clearError: () => set({ error: null }),
    refreshChats: listing.refreshChats,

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

    ...createTurnActions(core, listing),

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

  const handleEvent = createChatEventHandler(core);
  return { getState: store.getState, subscribe: store.subscribe, actions, handleEvent };
}
