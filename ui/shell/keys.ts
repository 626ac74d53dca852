// The one way a view binds keys: a map from the lower-cased key name to a handler or a spec.
import { useEffect, useRef } from 'react';

export type ShortcutHandler = () => void;

export interface ShortcutSpec {
  handler: ShortcutHandler;
  // Ctrl or ⌘ must be held.
  meta?: boolean;
  // Shift must be held.
  shift?: boolean;
}

export type ShortcutMap = Record<string, ShortcutHandler | ShortcutSpec>;

export function isShortcutSpec(entry: ShortcutHandler | ShortcutSpec): entry is ShortcutSpec {
  return typeof entry === 'object' && entry !== null && typeof entry.handler === 'function';
}

// Typing never triggers a shortcut.
function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const tag = target.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return target.getAttribute('contenteditable') === 'true';
}

// WebKitGTK on X11 reports no modifier for Super (⌘ on a PC keyboard): the page sees Super+E as a
// plain "e". So ⌘ counts as held from its own keydown to its keyup, and no longer once the window
// loses the focus (the keyup may then never come).
let superHeld = false;
const superKeys = new Set(['Meta', 'OS', 'Super']);
if (typeof window !== 'undefined') {
  window.addEventListener(
    'keydown',
    (event) => {
      if (superKeys.has(event.key)) superHeld = true;
    },
    true,
  );
  window.addEventListener(
    'keyup',
    (event) => {
      if (superKeys.has(event.key)) superHeld = false;
    },
    true,
  );
  window.addEventListener('blur', () => (superHeld = false));
}

// Where the selection goes when the row at `index` of `count` rows leaves the list: the same
// position, which now holds the row that followed, or the new last row.
export function selectionAfterRemoval(index: number, count: number): number {
  return Math.max(0, Math.min(index, count - 2));
}

// Ctrl or ⌘ is held for this key press.
export function metaHeld(event: KeyboardEvent): boolean {
  return event.ctrlKey || event.metaKey || superHeld;
}

function matches(entry: ShortcutHandler | ShortcutSpec, event: KeyboardEvent): boolean {
  const meta = metaHeld(event);
  if (!isShortcutSpec(entry)) return !meta;
  if (entry.meta && !meta) return false;
  if (entry.shift && !event.shiftKey) return false;
  return true;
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
      if (typeof event.key !== 'string' || isTextTarget(event.target)) return;
      const entry = mapRef.current[event.key.toLowerCase()];
      if (!entry || !matches(entry, event)) return;
      event.preventDefault();
      (isShortcutSpec(entry) ? entry.handler : entry)();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [enabled]);
}
