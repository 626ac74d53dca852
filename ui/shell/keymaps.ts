// Every view's keys. The mail views' keymaps are made from their actions (mailActions.ts); the
// fields that catch keys of their own declare theirs here. A view binds them by id (`bindKeys` in
// keys.ts); its hint rail, the "Keyboard shortcuts" settings and the keys the mail frame passes up
// are drawn from them. A binding's order is its place in the rail.
import { hintsOf, type Keymap } from './keys';
import { keymapOf } from './mailActions';

export { shortcutHelpRows } from './mailActions';

export const frameKeys = keymapOf('frame');
export const listKeys = keymapOf('list');
export const readerKeys = keymapOf('reader');
export const readerBoxKeys = keymapOf('readerBox');
export const attachmentPreviewKeys = keymapOf('attachmentPreview');
export const composerKeys = keymapOf('composer');
export const settingsKeys = keymapOf('settings');
export const agentHomeKeys = keymapOf('agentHome');
export const reviewPanelKeys = keymapOf('review');

// The chat's message field sends on Enter alone; Shift+Enter stays its line break.
export const chatComposerKeys = [{ id: 'send', keys: ['enter'] }] as const satisfies Keymap;

// The editor's suggestion list (mentions, snippets) picks its row on Enter alone: Ctrl/⌘+Enter is
// the editor's send key and Shift+Enter its line break. Its arrows move whatever else is held.
export const suggestionListKeys = [{ id: 'pick', keys: ['enter'] }] as const satisfies Keymap;

// The keys live in each view that has a hint rail or keys of its own, in rail order.
export const viewKeymaps = {
  list: [listKeys, frameKeys],
  reader: [readerKeys, frameKeys],
  composer: [composerKeys],
  settings: [settingsKeys, frameKeys],
  agentHome: [agentHomeKeys],
  review: [reviewPanelKeys],
} as const satisfies Record<string, readonly Keymap[]>;

export const viewHints = {
  list: hintsOf(...viewKeymaps.list),
  reader: hintsOf(...viewKeymaps.reader),
  composer: hintsOf(...viewKeymaps.composer),
  settings: hintsOf(...viewKeymaps.settings),
  review: hintsOf(...viewKeymaps.review),
};
