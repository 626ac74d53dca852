// The mail list's selected position, kept outside the frame's state: a j or k redraws the list
// view that reads it (and the two rows whose mark changes), not the whole frame.
import { useSyncExternalStore } from 'react';

export interface ListSelection {
  get(): number;
  set(index: number): void;
  subscribe(listener: () => void): () => void;
}

export function createListSelection(): ListSelection {
  let index = 0;
  const listeners = new Set<() => void>();
  return {
    get: () => index,
    set: (next) => {
      if (next === index) return;
      index = next;
      for (const listener of listeners) listener();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useSelectedIndex(selection: ListSelection): number {
  return useSyncExternalStore(selection.subscribe, selection.get);
}
