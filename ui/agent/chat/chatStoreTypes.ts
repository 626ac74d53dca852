// The chat store's state and actions, apart from the store so that its parts can name them
// without importing the store that puts them together.
import type { AgentApprovalMode, AgentChat, AgentMessage } from '../types';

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
