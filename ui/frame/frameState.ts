// The main frame's state: what it shows and which dialog or overlay is open, and how one change of
// it is applied. Its moves are pure functions of it (frameTransitions.ts).
import type { ComposeDraft } from '../mail/stores';
import type { GmailLabel } from '../mail/gmail/client';
import type { AgentChat, RemindTarget, ReviewPanelProps } from '../agent/types';
import type { SettingsSection } from './settings';
import type { TabsState } from './workspaceTabs';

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

// Whether a guarded navigation must ask first.
export function needsDraftPrompt(state: FrameState, composerDirty: boolean): boolean {
  return state.composerOpen && composerDirty;
}

// Search, the palette or the remind dialog holds the keys.
export const overlayOpen = (state: FrameState): boolean =>
  state.searchOpen || state.paletteOpen || state.remindOpen;

// The mail list fills the content area (nothing covers it there).
export const listShown = (state: FrameState): boolean =>
  state.view === 'mail' &&
  state.openThreadId === null &&
  !state.composerOpen &&
  !state.settingsOpen;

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
