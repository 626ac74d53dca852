// The remembered widths of the workspace panel, one layout per kind of tab, in local storage.
// A plain store with its own read and a write after every change: the value is written at start
// in the same cases on every start, whatever the stored version.
import { createStore } from 'zustand/vanilla';

export type LayoutKind = 'chat' | 'attention';

// Sizes of the inner group's panels in percent of its width, as the panel facility reports them.
export interface StoredLayout {
  content: number;
  chat: number;
}

export type WorkspaceSidebarLayouts = Record<LayoutKind, StoredLayout | null>;

export interface UiLayoutState {
  workspaceSidebarLayouts: WorkspaceSidebarLayouts;
  setWorkspaceSidebarLayout(kind: LayoutKind, layout: Readonly<Record<string, number>>): void;
}

export const uiStateKey = 'tallowmere-ui-state';
const version = 2;

const defaults = (): WorkspaceSidebarLayouts => ({ chat: null, attention: null });

const isShare = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value) && value >= 0 && value <= 100;

// A stored layout the group can use: two shares that fill it; anything else is no layout.
function validLayout(value: unknown): StoredLayout | null {
  if (typeof value !== 'object' || value === null) return null;
  const { content, chat } = value as Record<string, unknown>;
  if (!isShare(content) || !isShare(chat) || Math.abs(content + chat - 100) > 0.5) return null;
  return { content, chat };
}

export interface StartRead {
  layouts: WorkspaceSidebarLayouts;
  // Whether the value is written back at once.
  write: boolean;
}

// What a start makes of the stored text.
export function readStoredLayouts(text: string | null): StartRead {
  if (text === null) return { layouts: defaults(), write: true };
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return { layouts: defaults(), write: false };
  }
  const record =
    typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>) : {};
  if (typeof record.version === 'number' && record.version !== version) {
    console.error(`${uiStateKey}: dropped the stored layout of version ${record.version}`);
    return { layouts: defaults(), write: true };
  }
  const state = typeof record.state === 'object' && record.state !== null ? record.state : {};
  const saved = (state as Record<string, unknown>).workspaceSidebarLayouts;
  const layouts = defaults();
  if (typeof saved === 'object' && saved !== null) {
    const byKind = saved as Record<string, unknown>;
    layouts.chat = validLayout(byKind.chat);
    layouts.attention = validLayout(byKind.attention);
  }
  return { layouts, write: true };
}

export function storedText(layouts: WorkspaceSidebarLayouts): string {
  return JSON.stringify({ state: { workspaceSidebarLayouts: layouts }, version });
}

function write(layouts: WorkspaceSidebarLayouts): void {
  try {
    localStorage.setItem(uiStateKey, storedText(layouts));
  } catch (reason) {
    console.error(`${uiStateKey}:`, reason);
  }
}

export function createUiLayoutStore() {
  const start = readStoredLayouts(localStorage.getItem(uiStateKey));
  const store = createStore<UiLayoutState>((set) => ({
    workspaceSidebarLayouts: start.layouts,
    setWorkspaceSidebarLayout(kind, layout) {
      const { content, chat } = layout;
      if (!Number.isFinite(content) || !Number.isFinite(chat)) return;
      set((state) => ({
        workspaceSidebarLayouts: { ...state.workspaceSidebarLayouts, [kind]: { content, chat } },
      }));
    },
  }));
  if (start.write) write(start.layouts);
  store.subscribe((state) => write(state.workspaceSidebarLayouts));
  return store;
}

export const uiLayoutStore = createUiLayoutStore();
