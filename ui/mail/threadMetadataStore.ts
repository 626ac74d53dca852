// Subject and sender records of every thread the page has met, for views that know only a thread
// id, without React. Seeded from the mailbox's summaries, completed on request with one fetch per
// thread at a time. Only Gmail writes here: what a model says about a thread never enters, so no
// card can show a model's words as the thread's own.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { setIfChanged } from '../shell/storeChange';
import { isValidThreadId } from './gmail/ids';
import type { GmailThread, ThreadSummary } from './model/types';
import {
  isThreadMetadataIncomplete,
  mergeThreadMetadata,
  sameThreadMetadata,
  threadMetadataFromSummary,
  threadMetadataFromThread,
  type ThreadMetadata,
} from './threadMetadata';

// How the last fetch of a thread went: under way, answered, or failed (an error, no messages,
// an id Gmail would refuse, or no answer within `threadFetchTimeoutMs`).
export type ThreadFetchState = 'loading' | 'loaded' | 'failed';

export const threadFetchTimeoutMs = 5_000;

type MetadataMap = ReadonlyMap<string, ThreadMetadata>;

export interface ThreadMetadataData {
  metadataByThreadId: MetadataMap;
  fetchStateByThreadId: ReadonlyMap<string, ThreadFetchState>;
}

export interface ThreadMetadataActions {
  ensureThreadMetadata(threadId: string): void;
  registerThreadSummaries(threads: readonly ThreadSummary[]): void;
}

export type ThreadMetadataStore = Pick<StoreApi<ThreadMetadataData>, 'getState' | 'subscribe'> & {
  actions: ThreadMetadataActions;
};

// The map after merging the records; the same map when none of them changes anything.
function withRecords(map: MetadataMap, records: readonly ThreadMetadata[]): MetadataMap {
  let next: Map<string, ThreadMetadata> | undefined;
  for (const record of records) {
    const stored = (next ?? map).get(record.id);
    if (stored && sameThreadMetadata(stored, record)) continue;
    next ??= new Map(map);
    next.set(record.id, stored ? mergeThreadMetadata(stored, record) : record);
  }
  return next ?? map;
}

export function createThreadMetadataStore(
  getThread: (threadId: string) => Promise<GmailThread>,
): ThreadMetadataStore {
  const store = createStore<ThreadMetadataData>(() => ({
    metadataByThreadId: new Map(),
    fetchStateByThreadId: new Map(),
  }));
  const inFlight = new Set<string>();

  const addRecords = (records: readonly ThreadMetadata[]) =>
    setIfChanged(store, {
      metadataByThreadId: withRecords(store.getState().metadataByThreadId, records),
    });

  const setFetchState = (threadId: string, state: ThreadFetchState) => {
    const states = store.getState().fetchStateByThreadId;
    if (states.get(threadId) !== state)
      store.setState({ fetchStateByThreadId: new Map(states).set(threadId, state) });
  };

  const registerThreadSummaries = (summaries: readonly ThreadSummary[]) => {
    if (summaries.length > 0) addRecords(summaries.map(threadMetadataFromSummary));
  };

  const ensureThreadMetadata = (threadId: string) => {
    if (threadId === '') return;
    // Ids also come from model output: one Gmail would refuse is never fetched.
    if (!isValidThreadId(threadId)) {
      setFetchState(threadId, 'failed');
      return;
    }
    const known = store.getState().metadataByThreadId.get(threadId);
    if (known && !isThreadMetadataIncomplete(known)) return;
    if (inFlight.has(threadId)) return;
    inFlight.add(threadId);
    setFetchState(threadId, 'loading');
    // A view may wait on this fetch: after the time-out it stops waiting, and a later answer
    // still fills the record in.
    let waiting = true;
    const finish = (state: ThreadFetchState) => {
      clearTimeout(timer);
      if (waiting) inFlight.delete(threadId);
      waiting = false;
      setFetchState(threadId, state);
    };
    const timer = setTimeout(() => finish('failed'), threadFetchTimeoutMs);
    getThread(threadId)
      .then((thread) => {
        const record = threadMetadataFromThread(thread);
        if (record) {
          addRecords([record]);
          finish('loaded');
        } else if (waiting) {
          finish('failed');
        }
      })
      .catch(() => {
        if (waiting) finish('failed');
      });
  };

  return {
    getState: store.getState,
    subscribe: store.subscribe,
    actions: { ensureThreadMetadata, registerThreadSummaries },
  };
}
