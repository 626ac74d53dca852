// The key chip and the hint rails that show a view's keys. Hints name keys the Mac way; the keys
// themselves accept Ctrl as well as ⌘.
import type { ReactNode } from 'react';

export function Kbd({ children }: { children: ReactNode }) {
  return <kbd className="kbd">{children}</kbd>;
}

// `key` is the chip's text and the entry's identity within its rail.
export interface ShortcutHint {
  key: string;
  label: string;
}

export const listShortcutHints: readonly ShortcutHint[] = [
  { key: '↑↓', label: 'navigate' },
  { key: '→', label: 'open' },
  { key: 'e', label: 'archive' },
  { key: 'h', label: 'remind me' },
  { key: 's', label: 'star' },
  { key: '#', label: 'trash' },
  { key: 'r', label: 'reply' },
  { key: 'f', label: 'forward' },
  { key: 'c', label: 'compose' },
  { key: '/', label: 'search' },
  { key: '⌘K', label: 'commands' },
];

export const readerShortcutHints: readonly ShortcutHint[] = [
  { key: '←', label: 'back' },
  { key: 'e', label: 'archive' },
  { key: '#', label: 'trash' },
  { key: 'h', label: 'remind me' },
  { key: 'r', label: 'reply' },
  { key: 'f', label: 'forward' },
  { key: '/', label: 'search' },
  { key: '⌘K', label: 'commands' },
];

export const composerShortcutHints: readonly ShortcutHint[] = [
  { key: 'esc', label: 'discard' },
  { key: '⌘↩', label: 'send' },
];

export const settingsShortcutHints: readonly ShortcutHint[] = [
  { key: 'esc', label: 'back' },
  { key: '/', label: 'search' },
  { key: '⌘K', label: 'commands' },
];

// One line, scrolling sideways when too narrow; the style sheet hides its scroll bar.
export function ShortcutRail({ shortcuts }: { shortcuts: readonly ShortcutHint[] }) {
  return (
    <div className="shortcut-rail">
      {shortcuts.map((hint) => (
        <span key={hint.key} className="shortcut-rail-entry">
          <Kbd>{hint.key}</Kbd>
          <span>{hint.label}</span>
        </span>
      ))}
    </div>
  );
}
