// Which modal dialogs are open. A dialog registers itself while mounted; the frame reads whether any
// is open and switches the keys of the views beneath it off, so a key meant for the dialog never
// acts on the list or the agent home behind it.
import { useLayoutEffect, useSyncExternalStore, type RefObject } from 'react';
import { createStore } from 'zustand/vanilla';

const openCount = createStore<number>(() => 0);

function anyModalOpen(): boolean {
  return openCount.getState() > 0;
}

// Registers the calling dialog for as long as it is mounted. A layout effect: the dialog stops
// counting while it leaves the page, before a field that appears in the same moment (the composer
// a palette row opened) or the control the dialog hands the focus back to asks for the focus.
export function useModal(): void {
  useLayoutEffect(() => {
    openCount.setState((count) => count + 1);
    return () => openCount.setState((count) => count - 1);
  }, []);
}

export function useAnyModal(): boolean {
  return useSyncExternalStore(openCount.subscribe, anyModalOpen);
}

// Keeps the element inert while a modal is open. Set at each change of the count, not at the next
// render: an inert element refuses the focus, and the focus given as a dialog closes must land.
export function useInertWhileModal(ref: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const apply = () => {
      if (ref.current) ref.current.inert = anyModalOpen();
    };
    apply();
    return openCount.subscribe(apply);
  }, [ref]);
}
