// Which modal dialogs are open. A dialog registers itself while mounted; the frame reads whether any
// is open and switches the keys of the views beneath it off, so a key meant for the dialog never
// acts on the list or the agent home behind it.
import { useEffect, useSyncExternalStore } from 'react';
import { createStore } from 'zustand/vanilla';

const openCount = createStore<number>(() => 0);

function anyModalOpen(): boolean {
  return openCount.getState() > 0;
}

// Registers the calling dialog for as long as it is mounted.
export function useModal(): void {
  useEffect(() => {
    openCount.setState((count) => count + 1);
    return () => openCount.setState((count) => count - 1);
  }, []);
}

export function useAnyModal(): boolean {
  return useSyncExternalStore(openCount.subscribe, anyModalOpen);
}
