// The key chip and the hint rails that show a view's keys. Hints name keys the Mac way; the keys
// themselves accept Ctrl as well as ⌘.
import type { CSSProperties, ReactNode } from 'react';

export const kbdStyle: CSSProperties = {
  minWidth: 18,
  height: 20,
  padding: '0 6px',
  border: '1px solid var(--kbd-border)',
  borderRadius: 5,
  background: 'var(--kbd-bg)',
  color: 'var(--kbd-color)',
  boxShadow: 'inset 0 -1px 0 rgba(255, 255, 255, 0.08)',
  display: 'inline-flex',
  alignItems: 'center',
  justifyContent: 'center',
  fontFamily: "-apple-system, BlinkMacSystemFont, 'Segoe UI', system-ui, sans-serif",
  fontSize: 11,
  fontWeight: 500,
  lineHeight: 1,
  whiteSpace: 'nowrap',
};

export function Kbd({ children, style }: { children: ReactNode; style?: CSSProperties }) {
  return <kbd style={style ? { ...kbdStyle, ...style } : kbdStyle}>{children}</kbd>;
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

const railStyle: CSSProperties = {
  display: 'flex',
  flexDirection: 'row',
  alignItems: 'center',
  gap: 16,
  padding: '8px 16px',
  borderTop: '1px solid var(--border)',
  background: 'var(--bg-subtle)',
  fontSize: 11,
  color: 'var(--text-muted)',
  flexShrink: 0,
  whiteSpace: 'nowrap',
  overflowX: 'auto',
  overflowY: 'hidden',
};

const entryStyle: CSSProperties = {
  display: 'inline-flex',
  alignItems: 'center',
  gap: 4,
  flexShrink: 0,
};

// One line, scrolling sideways when too narrow; the style sheet hides its scroll bar.
export function ShortcutRail({ shortcuts }: { shortcuts: readonly ShortcutHint[] }) {
  return (
    <div className="shortcut-rail" style={railStyle}>
      {shortcuts.map((hint) => (
        <span key={hint.key} style={entryStyle}>
          <Kbd>{hint.key}</Kbd>
          <span>{hint.label}</span>
        </span>
      ))}
    </div>
  );
}
