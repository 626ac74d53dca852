// The mail list's selected position, kept outside the frame's state: a j or k redraws the list
// view that reads it (and the two rows whose mark changes), not the whole frame.
import { useLayoutEffect, useRef, useSyncExternalStore } from 'react';
import type { ThreadSummary } from '../../mail/model/types';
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

// When the rows change under the selection (a poll puts a thread with new activity on top, a
// refresh adds or drops rows), the selection stays on the thread it was on, by id, before the
// change is painted. A label just chosen, or one still loading, starts where its chooser put it.
// A selection past the last row goes to the last row.
export function useSelectionFollowsThread(
  selection: ListSelection,
  shown: { threads: ThreadSummary[]; activeLabel: string; loading: boolean },
): void {
  const { threads, activeLabel, loading } = shown;
  const seen = useRef(shown);
  useLayoutEffect(() => {
    const before = seen.current;
    seen.current = { threads, activeLabel, loading };
    if (before.threads === threads) return;
    const follows = before.activeLabel === activeLabel && !before.loading;
    const id = follows ? before.threads[selection.get()]?.id : undefined;
    const index = id === undefined ? -1 : threads.findIndex((row) => row.id === id);
    if (index !== -1) selection.set(index);
    // The selected row is the list's one Tab stop: rows that shrank under it leave it on the last.
    else if (!loading) selection.set(Math.max(0, Math.min(selection.get(), threads.length - 1)));
  }, [selection, threads, activeLabel, loading]);
}
