// The frame's state as a store around its pure navigation (mailAppActions.ts). Handlers read the
// state as it is now (`getState`) and change it (`apply`), with no render in between.
import { useState } from 'react';
import { useStore } from 'zustand';
import { createStore, type StoreApi } from 'zustand/vanilla';
import {
  applyFrameAction,
  initialFrameState,
  type FrameAction,
  type FrameState,
} from './mailAppActions';

export interface FrameStore extends StoreApi<FrameState> {
  apply: (action: FrameAction) => void;
}

export function createFrameStore(start: Partial<FrameState> = {}): FrameStore {
  const store = createStore<FrameState>(() => ({ ...initialFrameState, ...start }));
  const apply = (action: FrameAction) =>
    store.setState((state) => applyFrameAction(state, action), true);
  return { ...store, apply };
}

// One store for each mount of the frame, and its state to draw.
export function useFrameStore(start?: Partial<FrameState>): {
  frame: FrameStore;
  state: FrameState;
} {
  const [frame] = useState(() => createFrameStore(start));
  return { frame, state: useStore(frame) };
}
