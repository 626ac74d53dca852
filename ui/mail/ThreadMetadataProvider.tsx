// The thread records of `threadMetadataStore.ts` for the views inside one frame: the provider makes
// the store and seeds it with the threads it is given; views read it through the hook.
import {
  createContext,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import type { GmailThread, ThreadSummary } from './model/types';
import {
  createThreadMetadataStore,
  type ThreadMetadataActions,
  type ThreadMetadataData,
  type ThreadMetadataStore,
} from './threadMetadataStore';

export type ThreadMetadataContextValue = ThreadMetadataData & ThreadMetadataActions;

const ThreadMetadataContext = createContext<ThreadMetadataStore | null>(null);

export function ThreadMetadataProvider({
  threads,
  getThread,
  children,
}: {
  threads: readonly ThreadSummary[];
  getThread: (threadId: string) => Promise<GmailThread>;
  children: ReactNode;
}) {
  // The store asks through the latest `getThread` without being made again.
  const getThreadRef = useRef(getThread);
  getThreadRef.current = getThread;
  const [store] = useState(() =>
    createThreadMetadataStore((threadId) => getThreadRef.current(threadId)),
  );
  useEffect(() => store.actions.registerThreadSummaries(threads), [store, threads]);
  return <ThreadMetadataContext.Provider value={store}>{children}</ThreadMetadataContext.Provider>;
}

export function useThreadMetadataContext(): ThreadMetadataContextValue {
  const store = useContext(ThreadMetadataContext);
  if (store === null)
    throw new Error('useThreadMetadataContext must be used inside ThreadMetadataProvider');
  const state = useSyncExternalStore(store.subscribe, store.getState);
  return useMemo(() => ({ ...state, ...store.actions }), [state, store]);
}
