// The frame's state as a store around its pure moves (frameState.ts, frameTransitions.ts).
// Actions read the state as it is now (`getState`) and change it (`apply`), with no render in
// between.
import { createStore, type StoreApi } from 'zustand/vanilla';
import {
  applyFrameAction,
  initialFrameState,
  type FrameAction,
  type FrameState,
} from './frameState';

export interface FrameStore extends StoreApi<FrameState> {
  apply: (action: FrameAction) => void;
}

export function createFrameStore(start: Partial<FrameState> = {}): FrameStore {
  const store = createStore<FrameState>(() => ({ ...initialFrameState, ...start }));
  const apply = (action: FrameAction) =>
    store.setState((state) => applyFrameAction(state, action), true);
  return { ...store, apply };
}
