// Where the focus goes when what held it has left the page (a view changed, a dialog, a menu or a
// button went away): to the control the shown view's keys act on, never to the page itself. A view
// marks that control with `focusHomeProps`. Marks nest (a view marks its area, and within it the
// control, such as the list's selected row); the innermost one that takes the focus wins.
import { useEffect } from 'react';

export const focusHomeProps = { 'data-focus-home': '' } as const;

// The focus is on no control: on the page, or on an element that has gone.
export function focusLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected;
}

const mark = '[data-focus-home]';

// The focus waits on a view's marked area (the view had no control yet) that now holds one.
function waitsOnArea(): boolean {
  const active = document.activeElement;
  return (
    active instanceof HTMLElement && active.matches(mark) && active.querySelector(mark) !== null
  );
}

export function focusHomeIfLost(): void {
  if (!focusLost() && !waitsOnArea()) return;
  const marks = [...document.querySelectorAll<HTMLElement>(mark)].reverse();
  for (const mark of marks) {
    mark.focus({ preventScroll: true });
    if (document.activeElement === mark) return;
  }
}

// After each change of `moment`, a tick later: once a dialog that closed has given the focus back
// to its opener, where that is still there. The focus moves only when it was lost, or waits on a
// view's area whose control has come.
export function useFocusHome(moment: unknown): void {
  useEffect(() => {
    const timer = setTimeout(focusHomeIfLost, 0);
    return () => clearTimeout(timer);
  }, [moment]);
}
