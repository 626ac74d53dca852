// The account's chats as listed by the core, and the shown chat with its stored messages.
import { messageOf } from '../../shell/bridge';
import { call } from '../../shell/commands';
import type { AgentChat } from '../types';
import { expireApproval, mergeMessages, toolPartOf } from './chatMessages';
import type { ChatStoreCore } from './chatStoreCore';

// The previous choice while it still exists, else the first chat, else none.
export function chooseActiveChatId(
  previous: string | null,
  chats: readonly AgentChat[],
): string | null {
  if (previous !== null && chats.some((chat) => chat.id === previous)) return previous;
  return chats[0]?.id ?? null;
}

export interface ChatListing {
  // A chat that `sendMessage` just created is not loaded: its turn's end loads it.
  showChat: (chatId: string | null, load?: boolean) => void;
  refreshChats: () => Promise<void>;
  // A list whose failure only says so, keeping the chats shown.
  relistQuietly: () => Promise<void>;
  // A chat just made, first in the list, with no transcript yet.
  putFirst: (chat: AgentChat) => void;
}

export function createChatListing(core: ChatStoreCore): ChatListing {
  const { accountId, get, set, knownChats, liveRequests } = core;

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

  return { showChat, refreshChats, relistQuietly, putFirst };
}
