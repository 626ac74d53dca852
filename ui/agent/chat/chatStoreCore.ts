// What every part of the chat store shares: the state, the chats this account knows, the approval
// requests still waiting, and the small edits of the running marks and the shown transcript.
import type { StoreApi } from 'zustand/vanilla';
import { setIfChanged } from '../../shell/storeChange';
import type { AgentMessage } from '../types';
import type { AgentChatData } from './chatStoreTypes';

export interface ChatStoreCore {
  accountId: string;
  get: () => AgentChatData;
  set: (change: Partial<AgentChatData>) => void;
  // Chats of this account: listed, or started here before a list names them.
  knownChats: Set<string>;
  // Approval requests still waiting in a turn, so a return to that chat keeps their cards live.
  liveRequests: Map<string, string>;
  // Chats whose turn the core said it started: their question is stored.
  startedTurns: Set<string>;
  markRunning: (chatId: string) => void;
  clearRunning: (chatId: string) => void;
  setMember: (key: 'openTurns' | 'stopping', chatId: string, member: boolean) => void;
  // Changes the transcript only while `chatId` is shown.
  editShown: (chatId: string, change: (list: AgentMessage[]) => AgentMessage[]) => void;
  endTurn: (chatId: string) => void;
}

export function createChatStoreCore(
  accountId: string,
  store: StoreApi<AgentChatData>,
): ChatStoreCore {
  const get = store.getState;
  const set = (change: Partial<AgentChatData>) => setIfChanged(store, change);
  const knownChats = new Set<string>();
  const liveRequests = new Map<string, string>();
  const startedTurns = new Set<string>();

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

  const endTurn = (chatId: string) => {
    setMember('openTurns', chatId, false);
    setMember('stopping', chatId, false);
    clearRunning(chatId);
    for (const [requestId, owner] of liveRequests)
      if (owner === chatId) liveRequests.delete(requestId);
  };

  return {
    accountId,
    get,
    set,
    knownChats,
    liveRequests,
    startedTurns,
    markRunning,
    clearRunning,
    setMember,
    editShown,
    endTurn,
  };
}
