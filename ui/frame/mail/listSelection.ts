// The mail list's selected position, kept outside the frame's state: a j or k redraws the list
// view that reads it (and the two rows whose mark changes), not the whole frame.
import { useSyncExternalStore } from 'react';
import { createStore } from 'zustand/vanilla';

export interface ListSelection {
  get(): number;
  // Setting the position it already has tells no one.
  set(index: number): void;
  subscribe(listener: () => void): () => void;
}

export function createListSelection(): ListSelection {
  const store = createStore<number>(() => 0);
  return { get: store.getState, set: (index) => store.setState(index), subscribe: store.subscribe };
}

export function useSelectedIndex(selection: ListSelection): number {
  return useSyncExternalStore(selection.subscribe, selection.get);
}
