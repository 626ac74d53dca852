// The main frame's moves as pure functions of its state. What a move also asks of the mailbox or
// the chat (the active label, the active chat) the frame's actions do beside it (frameActions.ts).
import type { ComposeDraft } from '../mail/stores';
import type { AgentChat, ReviewPanelProps } from '../agent/types';
import type { DraftSource, FrameAction, FrameState } from './frameState';
import {
  attentionTab,
  attentionTabId,
  chatTab,
  removeWorkspaceTab,
  upsertWorkspaceTab,
  type WorkspaceTab,
} from './workspaceTabs';

const composerClosed = {
  composerOpen: false,
  initialDraft: null,
  draftSource: null,
  settingsOpen: false,
} as const;

export const showLabel: FrameAction = (state) => ({
  ...state,
  ...composerClosed,
  view: 'mail',
  openThreadId: null,
});

export const showAgent: FrameAction = (state) => ({
  ...state,
  ...composerClosed,
  view: 'agent',
  openThreadId: null,
});

export const showChat: FrameAction = (state) => ({
  ...state,
  ...composerClosed,
  view: 'chat',
  workspaceOpen: false,
  workspaceExpanded: false,
  openThreadId: null,
});

// The continuation of "new chat page" once the chat exists.
export const showNewChatPage = showChat;

export const closeComposer: FrameAction = (state) => ({
  ...state,
  composerOpen: false,
  initialDraft: null,
  draftSource: null,
});

export function openComposer(
  state: FrameState,
  draft: ComposeDraft | null = null,
  source: DraftSource | null = null,
): FrameState {
  return {
    ...state,
    initialDraft: draft,
    draftSource: source,
    composerOpen: true,
    openThreadId: null,
    settingsOpen: false,
    view: 'mail',
  };
}

// Without the guard: the composer's content stays in its stored draft for the next "Compose".
export const openSettings: FrameAction = (state) => ({
  ...state,
  settingsOpen: true,
  openThreadId: null,
  composerOpen: false,
});

export const closeSettings: FrameAction = (state) => ({
  ...state,
  settingsOpen: false,
  settingsSection: 'account',
});

export function withPanelClosed(state: FrameState): FrameState {
  return { ...state, workspaceOpen: false, workspaceExpanded: false };
}

export function closeTab(state: FrameState, tabId: string): FrameState {
  const closed = removeWorkspaceTab(state, tabId);
  if (closed === null) return state;
  const next = { ...state, tabs: closed.tabs, activeTabId: closed.activeTabId };
  return closed.closedActive && closed.successor === null ? withPanelClosed(next) : next;
}

export function showChatTab(state: FrameState, chat: AgentChat | null): FrameState {
  if (chat === null) return state;
  return { ...state, ...upsertWorkspaceTab(state, chatTab(chat)) };
}

export function openWorkspace(state: FrameState, activeChat: AgentChat | null): FrameState {
  return showChatTab(
    {
      ...state,
      view: state.view === 'chat' ? 'agent' : state.view,
      composerOpen: false,
      settingsOpen: false,
      openThreadId: null,
      workspaceOpen: true,
    },
    activeChat,
  );
}

export function newChatInTab(state: FrameState, chat: AgentChat): FrameState {
  return showChatTab({ ...state, workspaceOpen: true }, chat);
}

// The agent home reports its selected item (or none). Repeats of the same item only refresh the
// review; only a new item pulls the panel open and onto the attention tab again.
export function openReviewTab(state: FrameState, review: ReviewPanelProps | null): FrameState {
  const previous = state.reviewProps;
  const withReview = { ...state, reviewProps: review };
  if (review === null) return withReview;
  const existing = state.tabs.find((tab) => tab.id === attentionTabId);
  const sameItem =
    previous !== null && previous.item.id === review.item.id && existing !== undefined;
  const tab: WorkspaceTab = attentionTab(review.item);
  if (sameItem)
    return { ...withReview, ...upsertWorkspaceTab(withReview, tab, state.activeTabId === null) };
  const activate =
    existing === undefined || existing.attentionId !== review.item.id || state.activeTabId === null;
  return {
    ...withReview,
    ...upsertWorkspaceTab(withReview, tab, activate),
    view: state.view === 'chat' ? 'agent' : state.view,
    composerOpen: false,
    settingsOpen: false,
    openThreadId: null,
    workspaceOpen: true,
  };
}

// A reviewed thread opened in the reader: the review and its tab go, and the panel closes when the
// tab was the one shown.
export function closeReview(state: FrameState): FrameState {
  const closed = removeWorkspaceTab(state, attentionTabId);
  const next = { ...state, reviewProps: null };
  if (closed === null) return next;
  if (!closed.closedActive) return { ...next, tabs: closed.tabs };
  return withPanelClosed({ ...next, tabs: closed.tabs, activeTabId: null });
}

// The frame moves the list selection to the thread's row when the list holds it.
export function openReviewedThread(state: FrameState, threadId: string): FrameState {
  return {
    ...closeReview(state),
    view: 'mail',
    composerOpen: false,
    settingsOpen: false,
    openThreadId: threadId,
  };
}
