// The chat of one account for a React view: the store of `chatStore.ts`, fed with the core's
// runtime events while mounted (useChatStore), and its state read through useSyncExternalStore
// (useChatState). The frame mounts a fresh hook per account; should the id change anyway, a fresh
// store serves the new account.
import { useCallback, useEffect, useMemo, useSyncExternalStore } from 'react';
import { subscribe } from '../../shell/events';
import type { AgentApprovalMode, AgentChat, AgentMessage } from '../types';
import { createChatStore, type AgentChatStore } from './chatStore';
import type { AgentChatActions, AgentChatData } from './chatStoreTypes';
import { AGENT_RUNTIME_EVENT } from './runtimeEvents';

export interface AgentChatState extends AgentChatActions {
  chats: AgentChat[];
  activeChat: AgentChat | null;
  activeChatId: string | null;
  messages: AgentMessage[];
  loadingChats: boolean;
  loadingMessages: boolean;
  runningChatId: string | null;
  error: string | null;
  approvalMode: AgentApprovalMode;
  isChatRunning(chatId: string | null): boolean;
  isChatStopping(chatId: string | null): boolean;
}

export const activeChatOf = ({
  chats,
  activeChatId,
}: Pick<AgentChatData, 'chats' | 'activeChatId'>): AgentChat | null =>
  chats.find((chat) => chat.id === activeChatId) ?? null;

export function useChatStore(accountId: string): AgentChatStore {
  const store = useMemo(() => createChatStore(accountId), [accountId]);
  useEffect(() => {
    void store.actions.refreshChats();
    return subscribe(AGENT_RUNTIME_EVENT, (event) => store.handleEvent(event));
  }, [store]);
  return store;
}

export function useChatState(store: AgentChatStore): AgentChatState {
  const state = useSyncExternalStore(store.subscribe, store.getState);
  const { chats, activeChatId, running, openTurns, stopping } = state;

  const isChatRunning = useCallback(
    (chatId: string | null) =>
      chatId !== null && (running.includes(chatId) || openTurns.has(chatId)),
    [running, openTurns],
  );
  const isChatStopping = useCallback(
    (chatId: string | null) => chatId !== null && stopping.has(chatId),
    [stopping],
  );
  const activeChat = useMemo(() => activeChatOf({ chats, activeChatId }), [chats, activeChatId]);

  return {
    chats,
    activeChat,
    activeChatId,
    messages: state.messages,
    loadingChats: state.loadingChats,
    loadingMessages: state.loadingMessages,
    runningChatId: running[running.length - 1] ?? null,
    error: state.error,
    approvalMode: state.approvalMode,
    isChatRunning,
    isChatStopping,
    ...store.actions,
  };
}
