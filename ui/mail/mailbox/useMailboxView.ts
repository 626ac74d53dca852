// The mailbox as a view draws it: the store's state and its operations, read through
// useSyncExternalStore so a change the store did not make redraws nothing.
import { useMemo, useSyncExternalStore } from 'react';
import type { Mailbox, MailboxStore } from './types';

export function useMailboxView(store: MailboxStore): Mailbox {
  const state = useSyncExternalStore(store.subscribe, store.getState);
  return useMemo(() => ({ ...state, ...store.operations }), [state, store]);
}
