// Where the focus goes when a dialog or overlay closes: back to the control that opened it, so the
// next key acts where the user was (typing in a composer, on a label's menu button).
import { useLayoutEffect, useState, type RefObject } from 'react';

// The control an overlay opened from: the focused one, or for an entry of a menu (which goes away
// with the menu) the button that opened the menu.
function openerOf(focused: Element | null): HTMLElement | null {
  if (!(focused instanceof HTMLElement) || focused === document.body) return null;
  const menu = focused.closest('[role=menu][aria-labelledby]');
  const trigger = menu && document.getElementById(menu.getAttribute('aria-labelledby') ?? '');
  return trigger instanceof HTMLElement ? trigger : focused;
}

// Gives the focus back to the opener as the overlay whose panel is `panelRef` leaves the page,
// unless the opener went too or the focus moved on. Call it after `useModal`: its layout effect
// then ends after the gate's, once the window behind is no longer inert, while the panel still
// holds the focus; a field the overlay's action opens takes the focus after it.
export function useFocusReturn(panelRef: RefObject<HTMLElement | null>): void {
  // Read as the overlay is first drawn, while a menu that opened it still holds the focus.
  const [opener] = useState(() => openerOf(document.activeElement));
  useLayoutEffect(() => {
    const panelAtOpen = panelRef.current;
    return () => {
      const focused = document.activeElement;
      const focusLeftWithPanel =
        focused === null || focused === document.body || panelAtOpen?.contains(focused);
      if (opener?.isConnected && focusLeftWithPanel) opener.focus();
    };
  }, [opener, panelRef]);
}
