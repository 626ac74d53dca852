// The one store of a mailbox and what each of its parts shares: the state, what was handed in,
// and whether the mailbox still serves. A change tells the subscribers only if it changes a value
// (a poll of an unchanged inbox redraws nothing), and none after dispose.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { setIfChanged } from '../../shell/storeChange';
import type { MailboxDeps, MailboxState } from './types';

export interface MailboxCore {
  store: StoreApi<MailboxState>;
  deps: MailboxDeps;
  get: () => MailboxState;
  set: (change: Partial<MailboxState>) => void;
  // Raised by dispose, lowered by start.
  disposed: boolean;
}

// A mailbox before its first list has answered.
export const startingState: MailboxState = {
  threads: [],
  knownThreads: [],
  labels: [],
  profile: null,
  activeLabel: 'INBOX',
  loading: true,
  loadingMore: false,
  error: null,
  inboxCount: null,
  keyringUnavailable: false,
  trouble: null,
};

export function createCore(deps: MailboxDeps): MailboxCore {
  const store = createStore<MailboxState>(() => ({ ...startingState }));
  const core: MailboxCore = {
    store,
    deps,
    get: store.getState,
    set: (change) => {
      if (!core.disposed) setIfChanged(store, change);
    },
    disposed: false,
  };
  return core;
}
