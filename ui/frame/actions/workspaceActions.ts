// The workspace panel beside the content: opening, widening and closing it, and its tabs (the
// review of an attention item, chats). A chat tab shown makes its chat the active one.
import { toast } from 'sonner';
import { messageOf } from '../../shell/bridge';
import { activeChatOf } from '../../agent/chat/useAgentChat';
import type { AgentChat, ReviewPanelProps } from '../../agent/types';
import * as moves from '../frameTransitions';
import { attentionTabId, removeWorkspaceTab, retitleChatTabs } from '../workspaceTabs';
import type { FrameStores } from './frameStores';

export type WorkspaceActions = ReturnType<typeof createWorkspaceActions>;

export function createWorkspaceActions({ frame, chat }: Pick<FrameStores, 'frame' | 'chat'>) {
  const { apply } = frame;

  // Closing or resolving the active tab makes its successor active, and a chat tab's chat with it.
  const closeTabWith = (tabId: string, closeReview: boolean) => {
    const s = frame.getState();
    const closed = removeWorkspaceTab(s, tabId);
    if (closed === null) return;
    if (closeReview && tabId === attentionTabId && s.activeTabId === tabId)
      s.reviewProps?.onClose();
    if (closed.successor?.kind === 'chat' && closed.successor.chatId)
      chat.actions.setActiveChatId(closed.successor.chatId);
    apply((current) => moves.closeTab(current, tabId));
  };
  const selectTab = (tabId: string) => {
    const tab = frame.getState().tabs.find((t) => t.id === tabId);
    if (!tab) return;
    if (tab.kind === 'chat' && tab.chatId) chat.actions.setActiveChatId(tab.chatId);
    apply((s) => ({ ...s, activeTabId: tabId }));
  };
  // A chat made here takes what is typed next: its field asks for the focus once it shows.
  let chatFieldWanted = false;
  const takeChatFieldFocus = () => {
    const wanted = chatFieldWanted;
    chatFieldWanted = false;
    return wanted;
  };
  const newChatInTab = () => {
    chatFieldWanted = true;
    chat.actions.createChat().then(
      (created) => apply((s) => moves.newChatInTab(s, created)),
      (reason: unknown) => {
        chatFieldWanted = false;
        toast.error(`Could not create a chat: ${messageOf(reason)}`);
      },
    );
  };

  return {
    closeTabWith,
    selectTab,
    takeChatFieldFocus,
    newChatInTab,
    openWorkspace: () => apply((s) => moves.openWorkspace(s, activeChatOf(chat.getState()))),
    collapse: () => apply(moves.withPanelClosed),
    toggleExpanded: () => apply((s) => ({ ...s, workspaceExpanded: !s.workspaceExpanded })),
    openReviewTab: (review: ReviewPanelProps | null) =>
      apply((s) => moves.openReviewTab(s, review)),
    // Tabs of the active chat follow its title.
    retitleTabs: (activeChat: AgentChat) =>
      apply((s) => {
        const tabs = retitleChatTabs(s.tabs, activeChat);
        return tabs === s.tabs ? s : { ...s, tabs };
      }),
  };
}
