// The key chip and the hint rail that shows a view's keys (drawn from its keymap, keymaps.ts).
// Chips name keys as a Linux keyboard shows them ("Ctrl+K"); the keys themselves also take Super.
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { flushSync } from 'react-dom';

export function Kbd({ children }: { children: ReactNode }) {
  return <kbd className="kbd">{children}</kbd>;
}

// `key` is the chip's text and the entry's identity within its rail.
export interface ShortcutHint {
  key: string;
  label: string;
}

// How many leading entries of the rail end inside its padding box. All entries keep their place in
// the row (those left out are only hidden), so each one's position does not depend on the count.
// A rail that is not laid out (no width) shows them all.
function fittingEntries(rail: HTMLElement): number {
  const entries = [...rail.children] as HTMLElement[];
  if (rail.clientWidth === 0) return entries.length;
  const box = rail.getBoundingClientRect();
  const style = getComputedStyle(rail);
  const end =
    box.right - parseFloat(style.borderRightWidth || '0') - parseFloat(style.paddingRight || '0');
  const fit = entries.findIndex((entry) => entry.getBoundingClientRect().right > end + 0.5);
  return fit === -1 ? entries.length : fit;
}

// One line. Hints that do not fit are left out whole, from the end: a chip is never cut. The count
// follows the rail's width (the window, the panels beside it) and the entries' own widths.
export function ShortcutRail({ shortcuts }: { shortcuts: readonly ShortcutHint[] }) {
  const railRef = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(shortcuts.length);

  useLayoutEffect(() => {
    const rail = railRef.current;
    if (!rail) return;
    setShown(fittingEntries(rail));
    // At once, before the frame that shows the new width is painted: a chip is never cut even
    // for one frame.
    const observer = new ResizeObserver(() => flushSync(() => setShown(fittingEntries(rail))));
    observer.observe(rail);
    for (const entry of rail.children) observer.observe(entry);
    return () => observer.disconnect();
  }, [shortcuts]);

  return (
    <div ref={railRef} className="shortcut-rail">
      {shortcuts.map((hint, index) => (
        <span
          key={hint.key}
          className="shortcut-rail-entry"
          aria-hidden={index < shown ? undefined : true}
          style={index < shown ? undefined : { visibility: 'hidden' }}
        >
          <Kbd>{hint.key}</Kbd>
          <span>{hint.label}</span>
        </span>
      ))}
    </div>
  );
}
