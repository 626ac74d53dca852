// The tabs of the workspace panel: chat tabs and at most one attention tab. Pure functions over
// the list; an operation that changes nothing hands back the same list, so nothing redraws.
import type { LayoutKind } from './layoutStore';

export interface WorkspaceTab {
  id: string;
  kind: 'chat' | 'attention';
  title: string;
  chatId?: string;
  attentionId?: string;
  iconDomain?: string;
}

export interface TabsState {
  tabs: WorkspaceTab[];
  activeTabId: string | null;
}

export const attentionTabId = 'attention';

export function sameTab(a: WorkspaceTab, b: WorkspaceTab): boolean {
  return (
    a.id === b.id &&
    a.kind === b.kind &&
    a.title === b.title &&
    a.chatId === b.chatId &&
    a.attentionId === b.attentionId &&
    a.iconDomain === b.iconDomain
  );
}

export function chatTab(chat: { id: string; title: string }): WorkspaceTab {
  return { id: `chat:${chat.id}`, kind: 'chat', chatId: chat.id, title: chat.title || 'New chat' };
}

export function attentionTab(item: { id: string; title: string; domain: string }): WorkspaceTab {
  const tab: WorkspaceTab = {
    id: attentionTabId,
    kind: 'attention',
    attentionId: item.id,
    title: item.title || 'Requires attention',
  };
  if (item.domain) tab.iconDomain = item.domain;
  return tab;
}

export function upsertWorkspaceTab(
  state: TabsState,
  tab: WorkspaceTab,
  activate = true,
): TabsState {
  const at = state.tabs.findIndex((stored) => stored.id === tab.id);
  let tabs = state.tabs;
  if (at === -1) tabs = [...tabs, tab];
  else {
    const merged = { ...state.tabs[at], ...tab };
    if (!sameTab(merged, state.tabs[at]))
      tabs = tabs.map((stored, i) => (i === at ? merged : stored));
  }
  const activeTabId = activate ? tab.id : state.activeTabId;
  return tabs === state.tabs && activeTabId === state.activeTabId ? state : { tabs, activeTabId };
}

export interface ClosedTab extends TabsState {
  // The tab that became active because the active one closed (null: none is left).
  successor: WorkspaceTab | null;
  closedActive: boolean;
}

// Removes a tab; when it was active, the tab now at its place (else the last) becomes active.
// Null for an unknown id.
export function removeWorkspaceTab(state: TabsState, tabId: string): ClosedTab | null {
  const at = state.tabs.findIndex((tab) => tab.id === tabId);
  if (at === -1) return null;
  const tabs = state.tabs.filter((tab) => tab.id !== tabId);
  if (state.activeTabId !== tabId)
    return { tabs, activeTabId: state.activeTabId, successor: null, closedActive: false };
  const successor = tabs[at] ?? tabs.at(-1) ?? null;
  return { tabs, activeTabId: successor?.id ?? null, successor, closedActive: true };
}

// Chat tabs of this chat take its current title; the same list when none changes.
export function retitleChatTabs(
  tabs: WorkspaceTab[],
  chat: { id: string; title: string },
): WorkspaceTab[] {
  const title = chat.title || 'New chat';
  if (!tabs.some((tab) => tab.kind === 'chat' && tab.chatId === chat.id && tab.title !== title))
    return tabs;
  return tabs.map((tab) =>
    tab.kind === 'chat' && tab.chatId === chat.id ? { ...tab, title } : tab,
  );
}

export function activeTab(state: TabsState): WorkspaceTab | undefined {
  return state.tabs.find((tab) => tab.id === state.activeTabId);
}

export function layoutKindOf(tab: WorkspaceTab | undefined): LayoutKind {
  return tab?.kind === 'attention' ? 'attention' : 'chat';
}
