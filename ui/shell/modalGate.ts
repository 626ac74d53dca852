// Which modal dialogs are open. A dialog registers itself while mounted; the frame reads whether any
// is open and switches the keys of the views beneath it off, so a key meant for the dialog never
// acts on the list or the agent home behind it.
import { useEffect, useSyncExternalStore } from 'react';

let openCount = 0;
const listeners = new Set<() => void>();

function notify(): void {
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function anyModalOpen(): boolean {
  return openCount > 0;
}

// Registers the calling dialog for as long as it is mounted.
export function useModal(): void {
  useEffect(() => {
    openCount += 1;
    notify();
    return () => {
      openCount -= 1;
      notify();
    };
  }, []);
}

export function useAnyModal(): boolean {
  return useSyncExternalStore(subscribe, anyModalOpen);
}
