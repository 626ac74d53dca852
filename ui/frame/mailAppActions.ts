// The main frame's state and its navigation as pure functions of it. What a navigation also asks
// of the mailbox or the chat state (the active label, the active chat) the frame does beside it.
import type { ComposeDraft } from '../mail/stores';
import type { GmailLabel } from '../mail/gmail/client';
import type { AgentChat, RemindTarget, ReviewPanelProps } from '../agent/types';
import type { SettingsSection } from './settings';
import {
  attentionTab,
  attentionTabId,
  chatTab,
  removeWorkspaceTab,
  upsertWorkspaceTab,
  type TabsState,
  type WorkspaceTab,
} from './workspaceTabs';

export type MainView = 'agent' | 'mail' | 'chat';

// A Gmail draft the composer was opened from: Save Draft replaces it and a send deletes it.
export interface DraftSource {
  threadId: string;
  messageId: string;
}

export type FrameAction = (state: FrameState) => FrameState;

// The navigation to run once the user has answered "Save draft?".
export interface SaveDraftPrompt {
  pendingAction: () => void;
}

export interface FrameState extends TabsState {
  view: MainView;
  openThreadId: string | null;
  startInReplyMode: boolean;
  startInForwardMode: boolean;
  composerOpen: boolean;
  initialDraft: ComposeDraft | null;
  draftSource: DraftSource | null;
  saveDraftPrompt: SaveDraftPrompt | null;
  savingDraft: boolean;
  settingsOpen: boolean;
  settingsSection: SettingsSection;
  searchOpen: boolean;
  paletteOpen: boolean;
  remindOpen: boolean;
  remindTarget: RemindTarget | null;
  renameChatTarget: AgentChat | null;
  renamingChat: boolean;
  renameLabelTarget: GmailLabel | null;
  renamingLabel: boolean;
  deleteLabelTarget: GmailLabel | null;
  deletingLabel: boolean;
  // The failure of the open rename or delete dialog, shown in it.
  dialogError: string | null;
  workspaceOpen: boolean;
  workspaceExpanded: boolean;
  reviewProps: ReviewPanelProps | null;
}

export const initialFrameState: FrameState = {
  view: 'agent',
  openThreadId: null,
  startInReplyMode: false,
  startInForwardMode: false,
  composerOpen: false,
  initialDraft: null,
  draftSource: null,
  saveDraftPrompt: null,
  savingDraft: false,
  settingsOpen: false,
  settingsSection: 'account',
  searchOpen: false,
  paletteOpen: false,
  remindOpen: false,
  remindTarget: null,
  renameChatTarget: null,
  renamingChat: false,
  renameLabelTarget: null,
  renamingLabel: false,
  deleteLabelTarget: null,
  deletingLabel: false,
  dialogError: null,
  workspaceOpen: false,
  workspaceExpanded: false,
  tabs: [],
  activeTabId: null,
  reviewProps: null,
};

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

// Whether a guarded navigation must ask first.
export function needsDraftPrompt(state: FrameState, composerDirty: boolean): boolean {
  return state.composerOpen && composerDirty;
}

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

// A reply or forward start: the flag is set in the same update that opens its thread.
export function startReader(mode: 'reply' | 'forward', threadId: string): FrameAction {
  const action: FrameAction = (state) => ({
    ...state,
    [mode === 'reply' ? 'startInReplyMode' : 'startInForwardMode']: true,
    openThreadId: threadId,
  });
  readerStarts.add(action);
  return action;
}
const readerStarts = new WeakSet<FrameAction>();

// The start flags belong to the reader they were set for: any other change of the open thread
// (another id or none) clears them, so a later reader does not begin a reply of its own.
export function applyFrameAction(state: FrameState, action: FrameAction): FrameState {
  const next = action(state);
  if (next.openThreadId === state.openThreadId || readerStarts.has(action)) return next;
  if (!next.startInReplyMode && !next.startInForwardMode) return next;
  return { ...next, startInReplyMode: false, startInForwardMode: false };
}
