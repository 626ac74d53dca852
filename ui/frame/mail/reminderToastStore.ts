// The toast that tells where a reminder went (or why not): one text at a time, each shown for its
// full time, and gone with the frame.
import { useSyncExternalStore } from 'react';
import { createStore } from 'zustand/vanilla';

export const toastMs = 4_000;

export interface ReminderToastStore {
  getText(): string | null;
  subscribe(listener: () => void): () => void;
  show(text: string): void;
  dismiss(): void;
}

export function createReminderToastStore(): ReminderToastStore {
  const store = createStore<string | null>(() => null);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const dismiss = () => {
    clearTimeout(timer);
    store.setState(null, true);
  };
  return {
    getText: store.getState,
    subscribe: store.subscribe,
    show: (text) => {
      clearTimeout(timer);
      store.setState(text, true);
      timer = setTimeout(() => store.setState(null, true), toastMs);
    },
    dismiss,
  };
}

export function useReminderToastText(toast: ReminderToastStore): string | null {
  return useSyncExternalStore(toast.subscribe, toast.getText);
}
