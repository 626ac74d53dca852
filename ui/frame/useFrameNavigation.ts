// Where the frame goes: a label's list, the agent home, a chat page, and the workspace panel's
// tabs beside them. Each move leaves the composer clean (its guard asked before) and brings the
// focus where the next key is meant for.
import { useCallback, useEffect, useRef, type MutableRefObject } from 'react';
import { toast } from 'sonner';
import { messageOf } from '../shell/bridge';
import type { Mailbox } from '../mail/mailbox/useMailbox';
import type { AgentChatState } from '../agent/chat/useAgentChat';
import type { ReviewPanelProps } from '../agent/types';
import type { FrameStore } from './frameStore';
import type { ListSelection } from './mail/listSelection';
import * as nav from './mailAppActions';
import { attentionTabId, removeWorkspaceTab, retitleChatTabs } from './workspaceTabs';

export interface FrameNavigationArgs {
  frame: FrameStore;
  mailboxRef: MutableRefObject<Mailbox>;
  chatRef: MutableRefObject<AgentChatState>;
  selection: ListSelection;
  composerDirty: MutableRefObject<boolean>;
}

export function useFrameNavigation({
  frame,
  mailboxRef,
  chatRef,
  selection,
  composerDirty,
}: FrameNavigationArgs) {
  const { apply } = frame;

  // The list takes the focus when it is chosen, and as the frame first shows it, so its keys and
  // Enter act on its rows rather than on the control that chose it.
  const listFocusWanted = useRef(true);
  const takeListFocus = () => {
    const wanted = listFocusWanted.current;
    listFocusWanted.current = false;
    return wanted;
  };

  const showLabel = (labelId: string) => () => {
    listFocusWanted.current = true;
    composerDirty.current = false;
    mailboxRef.current.setActiveLabel(labelId);
    selection.set(0);
    apply(nav.showLabel);
  };
  const showAgent = () => {
    composerDirty.current = false;
    if (mailboxRef.current.activeLabel !== 'INBOX') mailboxRef.current.setActiveLabel('INBOX');
    selection.set(0);
    apply(nav.showAgent);
  };
  const showChat = (chatId: string) => () => {
    composerDirty.current = false;
    chatRef.current.setActiveChatId(chatId);
    apply(nav.showChat);
  };
  const newChatPage = () => {
    chatRef.current.createChat().then(
      () => {
        composerDirty.current = false;
        apply(nav.showNewChatPage);
      },
      (reason: unknown) => toast.error(`Could not create a chat: ${messageOf(reason)}`),
    );
  };
  // The agent home opened one of its threads in the reader.
  const showReviewedThread = (threadId: string) => {
    const index = mailboxRef.current.threads.findIndex((row) => row.id === threadId);
    if (index !== -1) selection.set(index);
    apply((s) => nav.openReviewedThread(s, threadId));
    mailboxRef.current.markAsRead(threadId);
  };

  return {
    takeListFocus,
    showLabel,
    showAgent,
    showChat,
    newChatPage,
    showReviewedThread,
    ...useWorkspaceTabs(frame, chatRef),
  };
}

export type FrameNavigation = ReturnType<typeof useFrameNavigation>;

function useWorkspaceTabs(frame: FrameStore, chatRef: MutableRefObject<AgentChatState>) {
  const { apply } = frame;

  // Closing or resolving the active tab makes its successor active, and a chat tab's chat with it.
  const closeTabWith = (tabId: string, closeReview: boolean) => {
    const s = frame.getState();
    const closed = removeWorkspaceTab(s, tabId);
    if (closed === null) return;
    if (closeReview && tabId === attentionTabId && s.activeTabId === tabId)
      s.reviewProps?.onClose();
    if (closed.successor?.kind === 'chat' && closed.successor.chatId)
      chatRef.current.setActiveChatId(closed.successor.chatId);
    apply((current) => nav.closeTab(current, tabId));
  };
  const selectTab = (tabId: string) => {
    const tab = frame.getState().tabs.find((t) => t.id === tabId);
    if (!tab) return;
    if (tab.kind === 'chat' && tab.chatId) chatRef.current.setActiveChatId(tab.chatId);
    apply((s) => ({ ...s, activeTabId: tabId }));
  };
  // A chat made here takes what is typed next: its field asks for the focus once it shows.
  const chatFieldWanted = useRef(false);
  const takeChatFieldFocus = () => {
    const wanted = chatFieldWanted.current;
    chatFieldWanted.current = false;
    return wanted;
  };
  const newChatInTab = () => {
    chatFieldWanted.current = true;
    chatRef.current.createChat().then(
      (created) => apply((s) => nav.newChatInTab(s, created)),
      (reason: unknown) => {
        chatFieldWanted.current = false;
        toast.error(`Could not create a chat: ${messageOf(reason)}`);
      },
    );
  };
  const openReviewTab = useCallback(
    (review: ReviewPanelProps | null) => apply((s) => nav.openReviewTab(s, review)),
    [apply],
  );

  // Tabs of the active chat follow its title.
  const activeChat = chatRef.current.activeChat;
  useEffect(() => {
    if (activeChat === null) return;
    apply((s) => {
      const tabs = retitleChatTabs(s.tabs, activeChat);
      return tabs === s.tabs ? s : { ...s, tabs };
    });
  }, [activeChat, apply]);

  return {
    closeTabWith,
    selectTab,
    takeChatFieldFocus,
    newChatInTab,
    openWorkspace: () => apply((s) => nav.openWorkspace(s, chatRef.current.activeChat)),
    collapse: () => apply(nav.withPanelClosed),
    toggleExpanded: () => apply((s) => ({ ...s, workspaceExpanded: !s.workspaceExpanded })),
    openReviewTab,
  };
}
