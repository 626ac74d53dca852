// Moving the focus by keys inside a part of the page that keeps it while open (a menu, a preview):
// the focus goes round its own controls and never out to the page behind.

const focusableSelector =
  'button:not(:disabled), a[href], input:not(:disabled), select:not(:disabled), textarea:not(:disabled), iframe, [tabindex]:not([tabindex="-1"])';

export function focusablesIn(container: HTMLElement, selector = focusableSelector): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(selector)].filter(
    (element) => !element.closest('[hidden], [inert]'),
  );
}

// Focuses the control `step` places after the focused one among `controls`, going round at the
// ends; from outside them, the first (or the last, going back).
export function focusStep(controls: readonly HTMLElement[], step: 1 | -1): void {
  if (controls.length === 0) return;
  const at = controls.indexOf(document.activeElement as HTMLElement);
  const next =
    at === -1
      ? step === 1
        ? 0
        : controls.length - 1
      : (at + step + controls.length) % controls.length;
  controls[next].focus();
}

// Tab, with or without Shift: WebKitGTK names Shift+Tab (ISO_Left_Tab) "Unidentified", by its
// code alone.
export function isTab(event: Pick<KeyboardEvent, 'key' | 'code'>): boolean {
  return event.key === 'Tab' || event.code === 'Tab';
}

// Tab and Shift+Tab go round the container's controls. True when it took the key.
export function keepTabInside(event: KeyboardEvent, container: HTMLElement): boolean {
  if (!isTab(event) || event.altKey || event.ctrlKey || event.metaKey) return false;
  event.preventDefault();
  focusStep(focusablesIn(container), event.shiftKey ? -1 : 1);
  return true;
}
