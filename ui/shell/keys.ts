// The one way a view binds keys. A view's keys come as a keymap (ui/shell/keymaps.ts, the mail
// views' made from their actions in mailActions.ts); `bindKeys` gives each binding the view's
// handler for its id, and `useShortcuts` listens for the resulting map from the lower-cased key
// name to a handler or a spec. The hint rails are drawn from the same keymaps.
import { useEffect, useRef } from 'react';
import type { ShortcutHint } from './Kbd';

export type ShortcutHandler = () => void;

export interface ShortcutSpec {
  handler: ShortcutHandler;
  // Ctrl or ⌘ must be held.
  meta?: boolean;
  // Shift must be held.
  shift?: boolean;
}

export type ShortcutMap = Record<string, ShortcutHandler | ShortcutSpec>;

// One key of a view: what it does (its id), the keys that do it, and how the view names it.
export interface KeyBinding<Id extends string = string> {
  id: Id;
  // Key names as `KeyboardEvent.key` gives them, lower-cased.
  keys: readonly string[];
  // Ctrl or ⌘ must be held.
  meta?: boolean;
  // What the view's hint rail says of it; a binding without one has no hint.
  label?: string;
  // The hint's chip, where it is not the first key's name.
  chip?: string;
}

export type Keymap<Id extends string = string> = readonly KeyBinding<Id>[];

// A handler for every id of the keymap; an undefined one leaves its keys unbound.
export type KeyHandlers<Id extends string> = Record<Id, ShortcutHandler | undefined>;

export function bindKeys<Id extends string>(
  keymap: Keymap<Id>,
  handlers: KeyHandlers<Id>,
): ShortcutMap {
  // No prototype: a key named like one of Object's members finds nothing.
  const map: ShortcutMap = Object.create(null);
  for (const binding of keymap) {
    const handler = handlers[binding.id];
    if (!handler) continue;
    for (const key of binding.keys) map[key] = binding.meta ? { meta: true, handler } : handler;
  }
  return map;
}

const chipOf = (binding: KeyBinding) => binding.chip ?? binding.keys[0] ?? '';

// The chip a keymap shows for one of its bindings, for a list that names the key beside its entry.
export function chipFor<Id extends string>(keymap: Keymap<Id>, id: Id): string {
  const binding = keymap.find((entry) => entry.id === id);
  if (!binding) throw new Error(`no key for ${id}`);
  return chipOf(binding);
}

// A view's hint rail: the bindings with a label, in the keymaps' order.
export function hintsOf(...keymaps: Keymap[]): readonly ShortcutHint[] {
  return keymaps.flatMap((keymap) =>
    keymap.flatMap((binding) =>
      binding.label === undefined ? [] : [{ key: chipOf(binding), label: binding.label }],
    ),
  );
}

export interface ShortcutHelpRow {
  keys: readonly string[];
  description: string;
}

export function isShortcutSpec(entry: ShortcutHandler | ShortcutSpec): entry is ShortcutSpec {
  return typeof entry === 'object' && entry !== null && typeof entry.handler === 'function';
}

// The key press is typing: its target is a field or editable text, where no shortcut may act. An
// element of the mail's frame belongs to another document and is no `Element` of this one.
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).getAttribute !== 'function') return false;
  const element = target as Element;
  const tag = element.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return element.getAttribute('contenteditable') === 'true';
}

// WebKitGTK on X11 reports no modifier for Super (⌘ on a PC keyboard): the page sees Super+E as a
// plain "e". So ⌘ counts as held from its own keydown to its keyup, and no longer once the window
// loses the focus (the keyup may then never come).
let superHeld = false;
const superKeys = new Set(['Meta', 'OS', 'Super']);

// Follows Super in `view`: this window, and the mail frame's, whose key presses never reach it.
export function trackSuper(view: Window): void {
  view.addEventListener(
    'keydown',
    (event) => {
      if (superKeys.has(event.key)) superHeld = true;
    },
    true,
  );
  view.addEventListener(
    'keyup',
    (event) => {
      if (superKeys.has(event.key)) superHeld = false;
    },
    true,
  );
  view.addEventListener('blur', () => (superHeld = false));
}
if (typeof window !== 'undefined') trackSuper(window);

// Where the selection goes when the row at `index` of `count` rows leaves the list: the same
// position, which now holds the row that followed, or the new last row.
export function selectionAfterRemoval(index: number, count: number): number {
  return Math.max(0, Math.min(index, count - 2));
}

// What a key handler reads of a press; a DOM and a React keyboard event both have it.
export type KeyPress = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey'>;

// Ctrl or ⌘ is held for this key press.
export function metaHeld(event: KeyPress): boolean {
  return event.ctrlKey || event.metaKey || superHeld;
}

export function handlerOf(entry: ShortcutHandler | ShortcutSpec): ShortcutHandler {
  return isShortcutSpec(entry) ? entry.handler : entry;
}

// A plain key (no spec) never fires while Ctrl or ⌘ is held.
function matches(spec: Omit<ShortcutSpec, 'handler'> | null, event: KeyPress): boolean {
  const meta = metaHeld(event);
  if (!spec) return !meta;
  if (spec.meta && !meta) return false;
  if (spec.shift && !event.shiftKey) return false;
  return true;
}

// The binding of the keymap a key press is, as `useShortcuts` would match it, for a view whose
// fields and editor catch its keys themselves (the composers).
export function bindingOf<Id extends string>(keymap: Keymap<Id>, event: KeyPress): Id | undefined {
  // Autofill sends key events without a key name.
  if (typeof event.key !== 'string') return undefined;
  const key = event.key.toLowerCase();
  const binding = keymap.find(
    (entry) => entry.keys.includes(key) && matches(entry.meta ? entry : null, event),
  );
  return binding?.id;
}

// Keys a shortcut map acted on. Every map prevents the default of a key it takes, and the other
// maps must still see it; a key some control prevented is that control's.
const takenByShortcut = new WeakSet<Event>();

// What Enter or Space presses on its own: buttons, links and the widgets that act like them.
const activatable =
  'button, a[href], summary, [role=button], [role=link], [role=menuitem], [role=menuitemcheckbox], [role=menuitemradio], [role=checkbox], [role=radio], [role=switch], [role=tab]';

// A part of the page that takes every key pressed inside it, as a field does: an approval card
// waiting for its answer, so that a key meant for it never acts on the mail behind it.
export const keyOwnerSelector = '[data-owns-keys]';

// The focused control handles this key itself, so no view's keymap may act on it as well: a field
// takes what is typed, an open menu every key, a button or link its Enter and Space, and any
// control the keys it prevented.
export function keyOwnedByFocus(event: KeyboardEvent): boolean {
  if (event.defaultPrevented && !takenByShortcut.has(event)) return true;
  const target = event.target;
  if (!(target instanceof Element)) return false;
  if (isTypingTarget(target) || target.closest(`[role=menu], ${keyOwnerSelector}`)) return true;
  return activatesFocused(event);
}

// Enter or Space on a button, a link or a control like them: that control's own activation. Also
// inside the mail's frame, whose elements are no `Element` of this document.
export function activatesFocused(event: Pick<KeyboardEvent, 'key' | 'target'>): boolean {
  const target = event.target as Element | null;
  if (typeof target?.closest !== 'function') return false;
  return (event.key === 'Enter' || event.key === ' ') && target.closest(activatable) !== null;
}

// One window listener per enabled map. The map lives in a ref, so a view that builds a new map on
// every render keeps its listener, and the latest handlers always run. The event is not stopped:
// every other active map sees it too.
export function useShortcuts(map: ShortcutMap, enabled = true): void {
  const mapRef = useRef(map);
  mapRef.current = map;

  useEffect(() => {
    if (!enabled) return;
    const onKeyDown = (event: KeyboardEvent) => {
      // Autofill sends key events without a key name.
      if (typeof event.key !== 'string' || keyOwnedByFocus(event)) return;
      const entry = mapRef.current[event.key.toLowerCase()];
      if (!entry || !matches(isShortcutSpec(entry) ? entry : null, event)) return;
      takenByShortcut.add(event);
      event.preventDefault();
      handlerOf(entry)();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [enabled]);
}
