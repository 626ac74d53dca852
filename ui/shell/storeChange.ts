// The page's stores tell their subscribers only of news: a change that leaves every value as it
// was tells no one, so views redraw only when something they show changed.
import type { StoreApi } from 'zustand/vanilla';

export function setIfChanged<S extends object>(store: StoreApi<S>, change: Partial<S>): void {
  const state = store.getState();
  const keys = Object.keys(change) as (keyof S)[];
  if (keys.some((key) => !Object.is(change[key], state[key]))) store.setState(change);
}
