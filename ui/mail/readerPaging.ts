// The keys a browser pages with (Space, Shift+Space, PageDown, PageUp, Home, End), for the reader's
// scroll area. The focus is on the thread or a control in it, not on the area that scrolls, so the
// browser's own paging never moves it; a press made inside the mail reaches the page's window too.
import { useEffect, type RefObject } from 'react';
import { keyOwnedByFocus, metaHeld } from '../shell/keys';

// A page is a screen less a few lines kept in sight, as browsers step.
const pageFraction = 0.875;

export interface ScrollBox {
  scrollTop: number;
  clientHeight: number;
  scrollHeight: number;
}

// Where a press scrolls the area to, or null for a key that does not page.
export function pagedTop(key: string, shift: boolean, box: ScrollBox): number | null {
  const page = Math.max(1, Math.round(box.clientHeight * pageFraction));
  const bottom = Math.max(0, box.scrollHeight - box.clientHeight);
  const to = (top: number) => Math.min(bottom, Math.max(0, top));
  switch (key) {
    case ' ':
      return to(box.scrollTop + (shift ? -page : page));
    case 'PageDown':
      return to(box.scrollTop + page);
    case 'PageUp':
      return to(box.scrollTop - page);
    case 'Home':
      return 0;
    case 'End':
      return bottom;
    default:
      return null;
  }
}

// How long End keeps the thread at its bottom while the bodies it brought into view are drawn and
// grow (a body's frame is made as it nears the view, at a height guessed from its text until then).
const endSettleMs = 1_500;

// Scrolls to the bottom on every frame the bottom moved, until the time is up or the user scrolls
// or presses a key; returns the stop.
function followBottom(area: HTMLElement): () => void {
  const until = performance.now() + endSettleMs;
  let frame = 0;
  const step = () => {
    const bottom = area.scrollHeight - area.clientHeight;
    if (Math.abs(area.scrollTop - bottom) > 1) area.scrollTo({ top: bottom });
    if (performance.now() < until) frame = requestAnimationFrame(step);
    else stop();
  };
  const stop = () => {
    cancelAnimationFrame(frame);
    area.removeEventListener('wheel', stop);
    area.removeEventListener('pointerdown', stop);
  };
  area.addEventListener('wheel', stop, { passive: true });
  area.addEventListener('pointerdown', stop);
  frame = requestAnimationFrame(step);
  return stop;
}

export function usePageKeys(areaRef: RefObject<HTMLElement | null>, enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    let stopFollowing = () => {};
    const onKeyDown = (event: KeyboardEvent) => {
      stopFollowing();
      const area = areaRef.current;
      if (!area || event.altKey || metaHeld(event) || keyOwnedByFocus(event)) return;
      const top = pagedTop(event.key, event.shiftKey, area);
      if (top === null) return;
      event.preventDefault();
      area.scrollTo({ top });
      if (event.key === 'End') stopFollowing = followBottom(area);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      stopFollowing();
      window.removeEventListener('keydown', onKeyDown);
    };
  }, [areaRef, enabled]);
}
