// Every view's keys, each written once. A view binds them by id (`bindKeys` in keys.ts); its hint
// rail, the "Keyboard shortcuts" settings and the keys the mail frame passes up are drawn from
// here. A binding's order is its place in the rail.
import { helpRowsOf, hintsOf, type Keymap, type ShortcutHelpRow } from './keys';

// The frame's own keys, live over the list, the reader and the settings.
export const frameKeys = [
  { id: 'search', keys: ['/'], label: 'search', help: 'Search' },
  {
    id: 'palette',
    keys: ['k'],
    meta: true,
    chip: '⌘K',
    label: 'commands',
    help: 'Command palette',
  },
] as const satisfies Keymap;

// The mail list while it fills the content area.
export const listKeys = [
  {
    id: 'next',
    keys: ['j', 'arrowdown'],
    chip: '↑↓',
    label: 'navigate',
    help: 'Navigate up / down',
    helpKeys: ['j', 'k'],
  },
  { id: 'previous', keys: ['k', 'arrowup'] },
  {
    id: 'open',
    keys: ['arrowright', 'enter', 'o'],
    chip: '→',
    label: 'open',
    help: 'Open thread',
    helpKeys: ['→', 'Enter'],
  },
  { id: 'archive', keys: ['e'], label: 'archive', help: 'Archive' },
  { id: 'remind', keys: ['h'], label: 'remind me', help: 'Remind me' },
  { id: 'star', keys: ['s'], label: 'star', help: 'Star / unstar' },
  { id: 'trash', keys: ['#'], label: 'trash', help: 'Trash' },
  { id: 'reply', keys: ['r'], label: 'reply', help: 'Reply' },
  { id: 'forward', keys: ['f'], label: 'forward', help: 'Forward' },
  { id: 'compose', keys: ['c'], label: 'compose', help: 'Compose' },
  { id: 'close', keys: ['escape', 'arrowleft'] },
] as const satisfies Keymap;

// The reader of one thread, while no reply box or attachment preview is open.
export const readerKeys = [
  {
    id: 'back',
    keys: ['arrowleft', 'escape', 'backspace'],
    chip: '←',
    label: 'back',
    help: 'Go back',
    helpKeys: ['←', 'Esc'],
  },
  { id: 'archive', keys: ['e'], label: 'archive' },
  { id: 'trash', keys: ['#'], label: 'trash' },
  { id: 'remind', keys: ['h'], label: 'remind me' },
  { id: 'reply', keys: ['r'], label: 'reply' },
  { id: 'forward', keys: ['f'], label: 'forward' },
  { id: 'scrollDown', keys: ['j', 'arrowdown'] },
  { id: 'scrollUp', keys: ['k', 'arrowup'] },
] as const satisfies Keymap;

// The reader with its reply or forward box open.
export const readerBoxKeys = [{ id: 'close', keys: ['escape'] }] as const satisfies Keymap;

// An open attachment preview, which holds these keys itself.
export const attachmentPreviewKeys = [
  { id: 'close', keys: ['escape', 'backspace', 'arrowleft'] },
] as const satisfies Keymap;

// The keys of every mail composer: the full composer, the inline reply and forward boxes and the
// editor they share. They catch them themselves (`bindingOf`), so a field's Escape or send key is
// not taken twice; the inline boxes' "discard" closes the box.
export const composerKeys = [
  { id: 'discard', keys: ['escape'], chip: 'esc', label: 'discard' },
  {
    id: 'send',
    keys: ['enter'],
    meta: true,
    chip: '⌘↩',
    label: 'send',
    help: 'Send message',
  },
] as const satisfies Keymap;

// The chat's message field sends on Enter alone; Shift+Enter stays its line break.
export const chatComposerKeys = [{ id: 'send', keys: ['enter'] }] as const satisfies Keymap;

// The editor's suggestion list (mentions, snippets) picks its row on Enter alone: Ctrl/⌘+Enter is
// the editor's send key and Shift+Enter its line break. Its arrows move whatever else is held.
export const suggestionListKeys = [{ id: 'pick', keys: ['enter'] }] as const satisfies Keymap;

export const settingsKeys = [
  { id: 'back', keys: ['escape'], chip: 'esc', label: 'back' },
] as const satisfies Keymap;

// The agent home's attention list. Its Enter is matched apart (`bindingOf`), after the focused
// control: a focused button keeps its own.
export const agentHomeKeys = [
  { id: 'next', keys: ['arrowdown', 'j'] },
  { id: 'previous', keys: ['arrowup', 'k'] },
  { id: 'archive', keys: ['e'] },
  { id: 'trash', keys: ['#'] },
  { id: 'remind', keys: ['h'] },
  { id: 'dismiss', keys: ['x'], help: 'Clear attention item' },
  { id: 'star', keys: ['s'] },
  { id: 'reply', keys: ['r'] },
  { id: 'forward', keys: ['f'] },
  { id: 'open', keys: ['arrowright', 'o'] },
  { id: 'openByEnter', keys: ['enter'] },
  { id: 'close', keys: ['escape', 'backspace'] },
] as const satisfies Keymap;

// The review panel of one attention item. Its keys also reach it from inside the mail it shows.
export const reviewPanelKeys = [
  { id: 'archive', keys: ['e'], chip: 'E', label: 'archive and clear' },
  { id: 'dismiss', keys: ['x'], chip: 'X', label: 'clear only' },
  { id: 'open', keys: ['o', 'enter', 'arrowright'], chip: 'O', label: 'open full thread' },
  { id: 'remind', keys: ['h'], chip: 'H', label: 'remind me' },
  { id: 'trash', keys: ['#'], label: 'trash' },
  { id: 'star', keys: ['s'] },
  { id: 'reply', keys: ['r'] },
  { id: 'forward', keys: ['f'] },
  { id: 'close', keys: ['escape', 'backspace'] },
] as const satisfies Keymap;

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

// The "Keyboard shortcuts" settings, as the keymaps name the keys: every binding of every view
// has one of its keys in a row (keymaps.test.ts holds them to that).
export const shortcutHelpRows: readonly ShortcutHelpRow[] = [
  ...helpRowsOf(listKeys, ['next', 'open']),
  ...helpRowsOf(readerKeys, ['back']),
  ...helpRowsOf(listKeys, ['archive', 'star', 'trash', 'compose', 'reply', 'forward', 'remind']),
  ...helpRowsOf(agentHomeKeys, ['dismiss']),
  ...helpRowsOf(frameKeys, ['search', 'palette']),
  ...helpRowsOf(composerKeys, ['send']),
];
