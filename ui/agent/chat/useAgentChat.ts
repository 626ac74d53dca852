// The chat state of one account: its chats, the shown chat and its messages, the turns in progress.
//
// `messages` only ever holds the shown chat's messages. Events of a turn change the transcript only
// while their chat is shown; their side effects (the mailbox, the agent records, the running marks)
// happen for every chat of this account. Handlers read the refs, never a state copy from an
// earlier render, because events and answers interleave with the user at every wait.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { dispatchMailboxMutation, mailboxMutationForTool } from '../../mail/mailbox/mutationEvent';
import { trimWs } from '../../mail/model/text';
import { agentTool } from '../../shell/agentTools';
import { messageOf } from '../../shell/bridge';
import { call } from '../../shell/commands';
import { subscribe } from '../../shell/events';
import { emitAgentDataMutation } from '../agentData';
import type { AgentApprovalMode, AgentChat, AgentMessage } from '../types';
import {
  appendStreamDelta,
  chatTitleFromText,
  expireApproval,
  isRunningToolStart,
  isStreamingMessage,
  makeTextMessage,
  makeToolMessage,
  mergeMessages,
  newStreamingMessage,
  toolCompletedId,
  toolPartOf,
  toolStartId,
  withoutStatusMessages,
  withoutStreamingMessages,
  withThinkingStatus,
} from './chatMessages';
import { AGENT_RUNTIME_EVENT, argumentsObject, type AgentRuntimeEvent } from './runtimeEvents';

export interface AgentChatState {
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

// The previous choice while it still exists, else the first chat, else none.
export function chooseActiveChatId(
  previous: string | null,
  chats: readonly AgentChat[],
): string | null {
  if (previous !== null && chats.some((chat) => chat.id === previous)) return previous;
  return chats[0]?.id ?? null;
}

export function emitToolDataMutations(tool: string, chatId: string, success: boolean): void {
  emitAgentDataMutation({ kind: 'activityChanged', chatId });
  if (!success) return;
  const records = agentTool(tool)?.records;
  if (records) emitAgentDataMutation({ kind: records, chatId });
}

function withRequestId(
  list: AgentMessage[],
  requestId: string,
  change: (message: AgentMessage) => AgentMessage,
): AgentMessage[] {
  return list.map((message) =>
    toolPartOf(message)?.requestId === requestId ? change(message) : message,
  );
}

function lastIndexOf(list: AgentMessage[], test: (message: AgentMessage) => boolean): number {
  for (let at = list.length - 1; at >= 0; at -= 1) if (test(list[at])) return at;
  return -1;
}

// The transcript change an event makes in its own chat's list.
function applyEvent(list: AgentMessage[], event: AgentRuntimeEvent): AgentMessage[] {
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

export function useAgentChat(accountId: string): AgentChatState {
  const [chats, setChats] = useState<AgentChat[]>([]);
  const [activeChatId, setActiveChatIdState] = useState<string | null>(null);
  const [messages, setMessages] = useState<AgentMessage[]>([]);
  const [loadingChats, setLoadingChats] = useState(true);
  const [loadingMessages, setLoadingMessages] = useState(false);
  const [running, setRunning] = useState<readonly string[]>([]);
  const [openTurns, setOpenTurns] = useState<ReadonlySet<string>>(new Set());
  const [stopping, setStopping] = useState<ReadonlySet<string>>(new Set());
  const [error, setError] = useState<string | null>(null);
  const [approvalMode, setApprovalMode] = useState<AgentApprovalMode>('auto');

  const currentRef = useRef<string | null>(null);
  const runningRef = useRef<string[]>([]);
  const openTurnsRef = useRef(new Set<string>());
  const stoppingRef = useRef(new Set<string>());
  // Chats of this account: listed, or started here before a list names them.
  const knownChatsRef = useRef(new Set<string>());
  // Approval requests still waiting in a turn, so a return to that chat keeps their cards live.
  const liveRequestsRef = useRef(new Map<string, string>());
  // A chat that `sendMessage` just created is not loaded: its turn's end loads it.
  const skipLoadRef = useRef<string | null>(null);
  const approvalModeRef = useRef(approvalMode);
  approvalModeRef.current = approvalMode;
  const chatsRef = useRef(chats);
  chatsRef.current = chats;

  const markRunning = useCallback((chatId: string) => {
    runningRef.current = [...runningRef.current.filter((id) => id !== chatId), chatId];
    setRunning(runningRef.current);
  }, []);
  const clearRunning = useCallback((chatId: string) => {
    if (!runningRef.current.includes(chatId)) return;
    runningRef.current = runningRef.current.filter((id) => id !== chatId);
    setRunning(runningRef.current);
  }, []);
  const setMember = useCallback(
    (
      ref: { current: Set<string> },
      set: (next: ReadonlySet<string>) => void,
      chatId: string,
      member: boolean,
    ) => {
      if (ref.current.has(chatId) === member) return;
      const next = new Set(ref.current);
      if (member) next.add(chatId);
      else next.delete(chatId);
      ref.current = next;
      set(next);
    },
    [],
  );

  const editShown = useCallback(
    (chatId: string, change: (list: AgentMessage[]) => AgentMessage[]) => {
      if (currentRef.current === chatId) setMessages(change);
    },
    [],
  );

  const showChat = useCallback((chatId: string | null) => {
    currentRef.current = chatId;
    setActiveChatIdState(chatId);
  }, []);

  const listChats = useCallback(async () => {
    const listed = await call('list_chat', { accountId });
    for (const chat of listed) knownChatsRef.current.add(chat.id);
    setChats(listed);
    return listed;
  }, [accountId]);

  const refreshChats = useCallback(async () => {
    setLoadingChats(true);
    setError(null);
    try {
      const listed = await listChats();
      showChat(chooseActiveChatId(currentRef.current, listed));
    } catch (reason) {
      setError(messageOf(reason));
    } finally {
      setLoadingChats(false);
    }
  }, [listChats, showChat]);

  // Account start: the frame mounts a fresh hook per account, but the id may still change.
  useEffect(() => {
    setChats([]);
    setMessages([]);
    runningRef.current = [];
    setRunning([]);
    knownChatsRef.current = new Set();
    showChat(null);
    void refreshChats();
  }, [refreshChats, showChat]);

  // Showing a chat: a switch clears the list at once, so another chat's transcript never shows.
  useEffect(() => {
    if (activeChatId === null) {
      setMessages([]);
      setLoadingMessages(false);
      return;
    }
    if (skipLoadRef.current === activeChatId) {
      skipLoadRef.current = null;
      return;
    }
    setMessages((list) => list.filter((message) => message.chatId === activeChatId));
    setLoadingMessages(true);
    setError(null);
    const chatId = activeChatId;
    call('list_message', { accountId, chatId }).then(
      (loaded) => {
        if (currentRef.current !== chatId) return;
        const live = liveRequestsRef.current;
        const shown = loaded.map((message) => {
          const requestId = toolPartOf(message)?.requestId;
          return requestId && live.get(requestId) === chatId ? message : expireApproval(message);
        });
        setMessages((list) => mergeMessages(list, shown));
        setLoadingMessages(false);
      },
      (reason: unknown) => {
        if (currentRef.current !== chatId) return;
        setError(messageOf(reason));
        setLoadingMessages(false);
      },
    );
  }, [accountId, activeChatId]);

  const handleEvent = useCallback(
    (event: AgentRuntimeEvent) => {
      const chatId = event.chatId;
      if (typeof chatId !== 'string' || !knownChatsRef.current.has(chatId)) return;
      switch (event.type) {
        case 'turnStarted':
          markRunning(chatId);
          return;
        case 'turnCompleted':
        case 'turnFailed':
          clearRunning(chatId);
          break;
        case 'toolApprovalRequested':
          liveRequestsRef.current.set(event.requestId, chatId);
          emitAgentDataMutation({ kind: 'activityChanged', chatId });
          break;
        case 'toolCompleted': {
          // The mail list learns first, so the thread the agent archived leaves it at once.
          const mutation = mailboxMutationForTool(event.tool, event.arguments, event.success);
          if (mutation) dispatchMailboxMutation(mutation);
          emitToolDataMutations(event.tool, chatId, event.success);
          break;
        }
        case 'textDelta':
        case 'thinkingDelta':
        case 'toolStarted':
          break;
        default:
          return;
      }
      editShown(chatId, (list) => applyEvent(list, event));
    },
    [clearRunning, editShown, markRunning],
  );

  const handleEventRef = useRef(handleEvent);
  handleEventRef.current = handleEvent;
  useEffect(
    () =>
      subscribe<AgentRuntimeEvent>(AGENT_RUNTIME_EVENT, (event) => handleEventRef.current(event)),
    [],
  );

  const createChat = useCallback(
    async (title?: string) => {
      const chat = await call(
        'create_chat_record',
        title === undefined ? { accountId } : { accountId, title },
      );
      knownChatsRef.current.add(chat.id);
      setChats((list) => [chat, ...list.filter((other) => other.id !== chat.id)]);
      setMessages([]);
      showChat(chat.id);
      return chat;
    },
    [accountId, showChat],
  );

  const endTurn = useCallback(
    (chatId: string) => {
      setMember(openTurnsRef, setOpenTurns, chatId, false);
      setMember(stoppingRef, setStopping, chatId, false);
      clearRunning(chatId);
      if (skipLoadRef.current === chatId) skipLoadRef.current = null;
      for (const [requestId, owner] of liveRequestsRef.current)
        if (owner === chatId) liveRequestsRef.current.delete(requestId);
    },
    [clearRunning, setMember],
  );

  const relistQuietly = useCallback(async () => {
    try {
      await listChats();
    } catch (reason) {
      setError(messageOf(reason));
    }
  }, [listChats]);

  const sendMessage = useCallback(
    async (text: string) => {
      const content = trimWs(text);
      if (content === '') return null;
      setError(null);
      let chatId = currentRef.current;
      if (chatId === null) {
        const chat = await call('create_chat_record', {
          accountId,
          title: chatTitleFromText(content),
        });
        knownChatsRef.current.add(chat.id);
        setChats((list) => [chat, ...list.filter((other) => other.id !== chat.id)]);
        skipLoadRef.current = chat.id;
        setMessages([]);
        showChat(chat.id);
        chatId = chat.id;
      }
      if (openTurnsRef.current.has(chatId)) return null;
      const turnChat = chatId;
      setMember(openTurnsRef, setOpenTurns, turnChat, true);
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
          approvalMode: approvalModeRef.current,
        });
      } catch (reason) {
        endTurn(turnChat);
        editShown(turnChat, (list) => withoutStatusMessages(list, turnChat));
        setError(messageOf(reason));
        void relistQuietly();
        throw reason;
      }
      endTurn(turnChat);
      const answered = result.chatId;
      if (currentRef.current === answered) {
        try {
          const loaded = await call('list_message', { accountId, chatId: answered });
          editShown(answered, () => withoutStreamingMessages(loaded.map(expireApproval), answered));
        } catch (reason) {
          if (currentRef.current === answered) setError(messageOf(reason));
        }
      }
      await relistQuietly();
      return result.userMessage;
    },
    [accountId, editShown, endTurn, markRunning, relistQuietly, setMember, showChat],
  );

  const cancelTurn = useCallback(async () => {
    const shown = currentRef.current;
    const chatId =
      shown !== null && (runningRef.current.includes(shown) || openTurnsRef.current.has(shown))
        ? shown
        : (runningRef.current[runningRef.current.length - 1] ?? null);
    if (chatId === null) return;
    const open = openTurnsRef.current.has(chatId);
    if (open) setMember(stoppingRef, setStopping, chatId, true);
    try {
      await call('cancel_agent_turn', { accountId, chatId });
    } catch (reason) {
      setMember(stoppingRef, setStopping, chatId, false);
      throw reason;
    }
    // The turn's call settles later; until then the chat stays "Stopping…".
    if (!openTurnsRef.current.has(chatId)) setMember(stoppingRef, setStopping, chatId, false);
    clearRunning(chatId);
    editShown(chatId, (list) => withoutStatusMessages(list, chatId));
  }, [accountId, clearRunning, editShown, setMember]);

  const respondToToolApproval = useCallback(
    async (requestId: string, approved: boolean, args?: unknown) => {
      const payload =
        args === undefined ? { requestId, approved } : { requestId, approved, arguments: args };
      try {
        await call('respond_agent_tool_approval', payload);
      } catch (reason) {
        liveRequestsRef.current.delete(requestId);
        setMessages((list) => withRequestId(list, requestId, expireApproval));
        setError(messageOf(reason));
        return;
      }
      liveRequestsRef.current.delete(requestId);
      setMessages((list) =>
        withRequestId(list, requestId, (message) => {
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
        }),
      );
      emitAgentDataMutation({ kind: 'activityChanged', chatId: currentRef.current ?? undefined });
    },
    [],
  );

  const deleteChat = useCallback(
    async (chatId: string) => {
      await call('delete_chat', { accountId, chatId });
      const rest = chatsRef.current.filter((chat) => chat.id !== chatId);
      setChats(rest);
      if (currentRef.current === chatId) {
        setMessages([]);
        showChat(rest[0]?.id ?? null);
      }
    },
    [accountId, showChat],
  );

  const renameChat = useCallback(
    async (chatId: string, title: string) => {
      const renamed = await call('rename_chat', { accountId, chatId, title });
      setChats((list) => list.map((chat) => (chat.id === chatId ? renamed : chat)));
      return renamed;
    },
    [accountId],
  );

  const setActiveChatId = useCallback((chatId: string | null) => showChat(chatId), [showChat]);
  const clearError = useCallback(() => setError(null), []);
  const isChatRunning = useCallback(
    (chatId: string | null) =>
      chatId !== null && (running.includes(chatId) || openTurns.has(chatId)),
    [running, openTurns],
  );
  const isChatStopping = useCallback(
    (chatId: string | null) => chatId !== null && stopping.has(chatId),
    [stopping],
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
    loadingChats,
    loadingMessages,
    runningChatId: running[running.length - 1] ?? null,
    error,
    approvalMode,
    isChatRunning,
    isChatStopping,
    setApprovalMode,
    setActiveChatId,
    createChat,
    deleteChat,
    renameChat,
    sendMessage,
    cancelTurn,
    respondToToolApproval,
    clearError,
    refreshChats,
  };
}
