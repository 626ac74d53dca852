// Subject and sender records of every thread the page has met, for views that know only a thread
// id. Seeded from the mailbox's summaries, completed on request with one fetch per thread at a time.
// Only Gmail writes here: what a model says about a thread never enters, so no card can show a
// model's words as the thread's own.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { isValidThreadId } from './gmail/ids';
import { messageSubject, parseSender } from './model/message';
import { snippetText } from './model/text';
import type { GmailThread, ThreadSummary } from './model/types';

export interface ThreadMetadata {
  id: string;
  subject: string;
  senderName: string;
  senderEmail: string;
  snippet: string;
  domain: string;
}

// How the last fetch of a thread went: under way, answered, or failed (an error, no messages,
// an id Gmail would refuse, or no answer within `threadFetchTimeoutMs`).
export type ThreadFetchState = 'loading' | 'loaded' | 'failed';

export const threadFetchTimeoutMs = 5_000;

export interface ThreadMetadataContextValue {
  metadataByThreadId: ReadonlyMap<string, ThreadMetadata>;
  fetchStateByThreadId: ReadonlyMap<string, ThreadFetchState>;
  ensureThreadMetadata(threadId: string): void;
  registerThreadSummaries(threads: readonly ThreadSummary[]): void;
}

const isBlank = (text: string) => /^\p{White_Space}*$/u.test(text);

export function senderDomain(address: string): string {
  const at = address.indexOf('@');
  if (at === -1) return '';
  const rest = address.slice(at + 1);
  const next = rest.indexOf('@');
  return (next === -1 ? rest : rest.slice(0, next)).toLowerCase().replace(/[>),;]+$/, '');
}

export function threadMetadataFromSummary(summary: ThreadSummary): ThreadMetadata {
  return {
    id: summary.id,
    subject: summary.subject,
    senderName: summary.sender.name,
    senderEmail: summary.sender.email,
    snippet: summary.snippet,
    domain: senderDomain(summary.sender.email),
  };
}

// Null for a thread without messages: there is nothing to read a record from.
export function threadMetadataFromThread(thread: GmailThread): ThreadMetadata | null {
  const last = thread.messages?.[thread.messages.length - 1];
  if (!last) return null;
  const sender = parseSender(last);
  return {
    id: thread.id,
    subject: messageSubject(last),
    senderName: sender.name,
    senderEmail: sender.email,
    snippet: snippetText(last.snippet || thread.snippet || ''),
    domain: senderDomain(sender.email),
  };
}

const textFields = ['subject', 'senderName', 'senderEmail', 'snippet', 'domain'] as const;

export function mergeThreadMetadata(
  stored: ThreadMetadata,
  incoming: ThreadMetadata,
): ThreadMetadata {
  const merged = { ...stored, id: incoming.id === '' ? stored.id : incoming.id };
  for (const field of textFields) if (!isBlank(incoming[field])) merged[field] = incoming[field];
  return merged;
}

export function sameThreadMetadata(a: ThreadMetadata, b: ThreadMetadata): boolean {
  return a.id === b.id && textFields.every((field) => a[field] === b[field]);
}

export function isThreadMetadataIncomplete(record: ThreadMetadata): boolean {
  return isBlank(record.subject) || (isBlank(record.senderName) && isBlank(record.senderEmail));
}

type MetadataMap = ReadonlyMap<string, ThreadMetadata>;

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

const ThreadMetadataContext = createContext<ThreadMetadataContextValue | null>(null);

export function ThreadMetadataProvider({
  threads,
  getThread,
  children,
}: {
  threads: readonly ThreadSummary[];
  getThread: (threadId: string) => Promise<GmailThread>;
  children: ReactNode;
}) {
  const [metadataByThreadId, setMap] = useState<MetadataMap>(() => new Map());
  const [fetchStateByThreadId, setFetchStates] = useState<ReadonlyMap<string, ThreadFetchState>>(
    () => new Map(),
  );
  // The map as last drawn and the fetches in flight, read by `ensure` without re-creating it.
  const drawnRef = useRef(metadataByThreadId);
  drawnRef.current = metadataByThreadId;
  const inFlightRef = useRef(new Set<string>());
  const getThreadRef = useRef(getThread);
  getThreadRef.current = getThread;

  const registerThreadSummaries = useCallback((summaries: readonly ThreadSummary[]) => {
    if (summaries.length === 0) return;
    setMap((map) => withRecords(map, summaries.map(threadMetadataFromSummary)));
  }, []);

  const setFetchState = useCallback((threadId: string, state: ThreadFetchState) => {
    setFetchStates((states) =>
      states.get(threadId) === state ? states : new Map(states).set(threadId, state),
    );
  }, []);

  const ensureThreadMetadata = useCallback(
    (threadId: string) => {
      if (threadId === '') return;
      // Ids also come from model output: one Gmail would refuse is never fetched.
      if (!isValidThreadId(threadId)) {
        setFetchState(threadId, 'failed');
        return;
      }
      const known = drawnRef.current.get(threadId);
      if (known && !isThreadMetadataIncomplete(known)) return;
      const inFlight = inFlightRef.current;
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
      getThreadRef
        .current(threadId)
        .then((thread) => {
          const record = threadMetadataFromThread(thread);
          if (record) setMap((map) => withRecords(map, [record]));
          if (record) finish('loaded');
          else if (waiting) finish('failed');
        })
        .catch(() => {
          if (waiting) finish('failed');
        });
    },
    [setFetchState],
  );

  useEffect(() => registerThreadSummaries(threads), [threads, registerThreadSummaries]);

  const value = useMemo(
    () => ({
      metadataByThreadId,
      fetchStateByThreadId,
      ensureThreadMetadata,
      registerThreadSummaries,
    }),
    [metadataByThreadId, fetchStateByThreadId, ensureThreadMetadata, registerThreadSummaries],
  );
  return <ThreadMetadataContext.Provider value={value}>{children}</ThreadMetadataContext.Provider>;
}

export function useThreadMetadataContext(): ThreadMetadataContextValue {
  const value = useContext(ThreadMetadataContext);
  if (value === null)
    throw new Error('useThreadMetadataContext must be used inside ThreadMetadataProvider');
  return value;
}
