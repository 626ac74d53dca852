// The chat state of one account: its chats, the active one and its messages.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { messageOf } from '../../shell/bridge';
import { call } from '../../shell/commands';
import type { AgentApprovalMode, AgentChat, AgentMessage } from '../types';

export interface AgentChatState {
  chats: AgentChat[];
  activeChat: AgentChat | null;
  activeChatId: string | null;
  messages: AgentMessage[];
  loadingMessages: boolean;
  runningChatId: string | null;
  error: string | null;
  approvalMode: AgentApprovalMode;
  setApprovalMode(mode: AgentApprovalMode): void;
  setActiveChatId(chatId: string | null): void;
  createChat(title?: string): Promise<AgentChat>;
  deleteChat(chatId: string): Promise<void>;
  renameChat(chatId: string, title: string): Promise<AgentChat>;
  sendMessage(text: string): Promise<void>;
  cancelTurn(): Promise<void>;
  respondToToolApproval(approvalId: string, approved: boolean): Promise<void>;
}

// The previous choice while it still exists, else the first chat, else none.
export function chooseActiveChatId(
  previous: string | null,
  chats: readonly AgentChat[],
): string | null {
  if (previous !== null && chats.some((chat) => chat.id === previous)) return previous;
  return chats[0]?.id ?? null;
}

export function useAgentChat(accountId: string): AgentChatState {
  const [chats, setChats] = useState<AgentChat[]>([]);
  const [activeChatId, setActiveChatIdState] = useState<string | null>(null);
  const [messages, setMessages] = useState<AgentMessage[]>([]);
  const [loadingMessages, setLoadingMessages] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [approvalMode, setApprovalMode] = useState<AgentApprovalMode>('auto');
  const activeRef = useRef(activeChatId);
  activeRef.current = activeChatId;
  const chatsRef = useRef(chats);
  chatsRef.current = chats;

  const loadChats = useCallback(async () => {
    try {
      const listed = await call('list_chat', { accountId });
      setChats(listed);
      setActiveChatIdState((previous) => chooseActiveChatId(previous, listed));
    } catch (reason) {
      setError(messageOf(reason));
    }
  }, [accountId]);

  useEffect(() => {
    void loadChats();
  }, [loadChats]);

  useEffect(() => {
    setMessages([]);
    if (activeChatId === null) return;
    let current = true;
    setLoadingMessages(true);
    call('list_message', { accountId, chatId: activeChatId })
      .then(
        (listed) => current && setMessages(listed),
        (reason: unknown) => current && setError(messageOf(reason)),
      )
      .finally(() => current && setLoadingMessages(false));
    return () => {
      current = false;
    };
  }, [accountId, activeChatId]);

  const setActiveChatId = useCallback((chatId: string | null) => setActiveChatIdState(chatId), []);

  const createChat = useCallback(
    async (title?: string) => {
      const chat = await call(
        'create_chat_record',
        title === undefined ? { accountId } : { accountId, title },
      );
      setChats((list) => [chat, ...list.filter((other) => other.id !== chat.id)]);
      setMessages([]);
      setActiveChatIdState(chat.id);
      return chat;
    },
    [accountId],
  );

  const deleteChat = useCallback(
    async (chatId: string) => {
      await call('delete_chat', { accountId, chatId });
      const rest = chatsRef.current.filter((chat) => chat.id !== chatId);
      setChats(rest);
      if (activeRef.current === chatId) {
        setMessages([]);
        setActiveChatIdState(rest[0]?.id ?? null);
      }
    },
    [accountId],
  );

  const renameChat = useCallback(
    async (chatId: string, title: string) => {
      const renamed = await call('rename_chat', { accountId, chatId, title });
      setChats((list) => list.map((chat) => (chat.id === chatId ? renamed : chat)));
      return renamed;
    },
    [accountId],
  );

  // The turn commands are not in the core's table yet: each answers as the core answers a name
  // it does not know, and nothing is sent.
  const sendMessage = useCallback(async () => setError('Command run_agent_turn not found'), []);
  const cancelTurn = useCallback(async () => setError('Command cancel_agent_turn not found'), []);
  const respondToToolApproval = useCallback(
    async () => setError('Command respond_agent_tool_approval not found'),
    [],
  );

  const activeChat = useMemo(
    () => chats.find((chat) => chat.id === activeChatId) ?? null,
    [chats, activeChatId],
  );

  return {
    chats,
    activeChat,
    activeChatId,
    messages,
    loadingMessages,
    runningChatId: null,
    error,
    approvalMode,
    setApprovalMode,
    setActiveChatId,
    createChat,
    deleteChat,
    renameChat,
    sendMessage,
    cancelTurn,
    respondToToolApproval,
  };
}
