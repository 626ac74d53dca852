// The mail views' actions, each written once: what it is called, the keys that do it and the views
// it acts in. The views' keymaps (keymaps.ts), their hint
// rails, the "Keyboard shortcuts" settings and the palette's rows for these actions are made from
// here, so a key does the same thing in every view that takes it. What an action does is the
// view's: the view binds its keymap with a handler for every id of it (`bindKeys`, keys.ts), and
// the compiler asks for the handler of an action added to its view.
import type { KeyBinding, Keymap, ShortcutHelpRow } from './keys';

interface MailAction {
  // Its row in the "Keyboard shortcuts" settings and its row in the palette.
  label?: string;
  // Key names as `KeyboardEvent.key` gives them, lower-cased.
  keys: readonly string[];
  // Ctrl (or Super) must be held.
  meta?: boolean;
  // Its chip, where it is not the first key's name.
  chip?: string;
  // Its word in a view's hint rail.
  hint?: string;
  // The keys its settings row shows, where not the chip.
  helpKeys?: readonly string[];
}

export const mailActions = {
  search: { label: 'Search', keys: ['/'], hint: 'search' },
  palette: { label: 'Command palette', keys: ['k'], meta: true, chip: 'Ctrl+K', hint: 'commands' },
  next: {
    label: 'Navigate up / down',
    keys: ['j', 'arrowdown'],
    chip: '↑↓',
    hint: 'navigate',
    helpKeys: ['j', 'k'],
  },
  previous: { keys: ['k', 'arrowup'] },
  open: {
    label: 'Open thread',
    keys: ['arrowright', 'enter', 'o'],
    chip: '→',
    hint: 'open',
    helpKeys: ['→', 'Enter'],
  },
  close: {
    label: 'Go back',
    keys: ['escape', 'arrowleft', 'backspace'],
    chip: '←',
    hint: 'back',
    helpKeys: ['←', 'Esc'],
  },
  archive: { label: 'Archive', keys: ['e'], hint: 'archive' },
  trash: { label: 'Trash', keys: ['#'], hint: 'trash' },
  remind: { label: 'Remind me', keys: ['h'], hint: 'remind me' },
  star: { label: 'Star / unstar', keys: ['s'], hint: 'star' },
  reply: { label: 'Reply', keys: ['r'], hint: 'reply' },
  forward: { label: 'Forward', keys: ['f'], hint: 'forward' },
  compose: { label: 'Compose', keys: ['c'], hint: 'compose' },
  dismiss: { label: 'Clear attention item', keys: ['x'] },
  send: { label: 'Send message', keys: ['enter'], meta: true, chip: 'Ctrl+Enter', hint: 'send' },
} as const satisfies Record<string, MailAction>;

export type MailActionId = keyof typeof mailActions;

// One action in one view. `keys` is the part of the action's keys the view takes (the rest mean
// something else there, or nothing); `hint` puts it in the view's rail, `true` with the action's
// own word; `id` names a second binding of one action (its Enter, taken apart).
interface ViewEntry {
  action: MailActionId;
  id?: string;
  keys?: readonly string[];
  hint?: true | string;
  chip?: string;
}

// Where each action applies, view by view, in the order of the view's hint rail.
const views = {
  // The frame's own keys, live over the list, the reader and the settings.
  frame: [
    { action: 'search', hint: true },
    { action: 'palette', hint: true },
  ],
  // The mail list while it fills the content area.
  list: [
    { action: 'next', hint: true },
    { action: 'previous' },
    { action: 'open', hint: true },
    { action: 'archive', hint: true },
    { action: 'remind', hint: true },
    { action: 'star', hint: true },
    { action: 'trash', hint: true },
    { action: 'reply', hint: true },
    { action: 'forward', hint: true },
    { action: 'compose', hint: true },
    { action: 'close', keys: ['escape', 'arrowleft'] },
  ],
  // The reader of one thread, while no reply box or attachment preview is open.
  reader: [
    { action: 'close', hint: true },
    { action: 'archive', hint: true },
    { action: 'trash', hint: true },
    { action: 'remind', hint: true },
    { action: 'reply', hint: true },
    { action: 'forward', hint: true },
    { action: 'next' },
    { action: 'previous' },
  ],
  // The reader with its reply or forward box open.
  readerBox: [{ action: 'close', keys: ['escape'] }],
  // An open attachment preview, which holds these keys itself.
  attachmentPreview: [{ action: 'close' }],
  // Every mail composer: the full composer, the inline reply and forward boxes and the editor
  // they share. They catch these keys themselves (`bindingOf`), so a field's Escape or send key is
  // not taken twice; the inline boxes' "discard" closes the box.
  composer: [
    { action: 'close', id: 'discard', keys: ['escape'], chip: 'esc', hint: 'discard' },
    { action: 'send', hint: true },
  ],
  settings: [{ action: 'close', keys: ['escape'], chip: 'esc', hint: true }],
  // The agent home's attention list. Its Enter is matched apart (`bindingOf`), after the focused
  // control: a focused button keeps its own.
  agentHome: [
    { action: 'next' },
    { action: 'previous' },
    { action: 'archive' },
    { action: 'trash' },
    { action: 'remind' },
    { action: 'dismiss' },
    { action: 'star' },
    { action: 'reply' },
    { action: 'forward' },
    { action: 'open', keys: ['arrowright', 'o'] },
    { action: 'open', id: 'openByEnter', keys: ['enter'] },
    { action: 'close', keys: ['escape', 'backspace'] },
  ],
  // The review panel of one attention item. Its keys also reach it from inside the mail it shows.
  review: [
    { action: 'archive', chip: 'E', hint: 'archive and clear' },
    { action: 'dismiss', chip: 'X', hint: 'clear only' },
    { action: 'open', chip: 'O', hint: 'open full thread' },
    { action: 'remind', chip: 'H', hint: true },
    { action: 'trash', hint: true },
    { action: 'star' },
    { action: 'reply' },
    { action: 'forward' },
    { action: 'close', keys: ['escape', 'backspace'] },
  ],
} as const satisfies Record<string, readonly ViewEntry[]>;

export type MailView = keyof typeof views;

type EntryId<E> = E extends { id: infer I extends string }
  ? I
  : E extends { action: infer A extends string }
    ? A
    : never;

// The ids a view's keymap binds: its actions, and the second bindings it names.
export type ViewKeyId<V extends MailView> = EntryId<(typeof views)[V][number]>;

const chipOfAction = (action: MailAction) => action.chip ?? action.keys[0] ?? '';

function bindingFor(entry: ViewEntry): KeyBinding {
  const action: MailAction = mailActions[entry.action];
  const keys = entry.keys ?? action.keys;
  // A view takes only keys that mean this action everywhere.
  for (const key of keys)
    if (!action.keys.includes(key)) throw new Error(`${key} is not a key of ${entry.action}`);
  const label = entry.hint === true ? action.hint : entry.hint;
  if (entry.hint === true && label === undefined)
    throw new Error(`${entry.action} has no hint word`);
  return {
    id: entry.id ?? entry.action,
    keys,
    ...(action.meta ? { meta: true } : {}),
    ...(label === undefined ? {} : { label }),
    chip: entry.chip ?? chipOfAction(action),
  };
}

// A view's keymap, in its rail order.
export function keymapOf<V extends MailView>(view: V): Keymap<ViewKeyId<V>> {
  const entries: readonly ViewEntry[] = views[view];
  return entries.map(bindingFor) as unknown as Keymap<ViewKeyId<V>>;
}

type LabelledAction = {
  [Id in MailActionId]: (typeof mailActions)[Id] extends { label: string } ? Id : never;
}[MailActionId];

// The "Keyboard shortcuts" settings, in this order.
const helpOrder: readonly LabelledAction[] = [
  'next',
  'open',
  'close',
  'archive',
  'star',
  'trash',
  'compose',
  'reply',
  'forward',
  'remind',
  'dismiss',
  'search',
  'palette',
  'send',
];

export const shortcutHelpRows: readonly ShortcutHelpRow[] = helpOrder.map((id) => {
  const action: MailAction = mailActions[id];
  return { keys: action.helpKeys ?? [chipOfAction(action)], description: mailActions[id].label };
});

// What the palette shows of an action: its name, and the chip of the key that does the same.
export function paletteRowOf(id: LabelledAction): { label: string; shortcut: string } {
  return { label: mailActions[id].label, shortcut: chipOfAction(mailActions[id]) };
}
