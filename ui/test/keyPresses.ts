// Key presses as WebKitGTK delivers them to the page. On X11 it reports no modifier for Super (⌘
// on a PC keyboard): Super+Enter arrives as the Super key's own keydown, then a plain Enter.
import { fireEvent } from '@testing-library/react';

export interface Press {
  init: KeyboardEventInit;
  withSuper?: boolean;
}

// Super goes to the window of the target's document, as it does to the mail frame's.
export function press(target: Element, { init, withSuper }: Press): void {
  const view = target.ownerDocument.defaultView ?? window;
  if (withSuper) fireEvent.keyDown(view, { key: 'Meta' });
  try {
    fireEvent.keyDown(target, init);
  } finally {
    if (withSuper) fireEvent.keyUp(view, { key: 'Meta' });
  }
}

// The send and Escape keys every mail composer answers: the press's name, what it does, the press.
export const composerPresses: readonly [string, 'sends' | 'discards', Press][] = [
  ['Ctrl+Enter', 'sends', { init: { key: 'Enter', ctrlKey: true } }],
  ['⌘+Enter', 'sends', { init: { key: 'Enter', metaKey: true } }],
  ['Super+Enter on X11', 'sends', { init: { key: 'Enter' }, withSuper: true }],
  ['Ctrl+Shift+Enter', 'sends', { init: { key: 'Enter', ctrlKey: true, shiftKey: true } }],
  ['Escape', 'discards', { init: { key: 'Escape' } }],
];
