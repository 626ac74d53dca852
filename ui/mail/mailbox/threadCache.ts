// Whole threads kept for reading again at once, most recently read last: past the limit the
// longest unread go, so a day's reading does not keep every thread it opened. The prefetch of the
// neighbours counts too. A thread read whole is known to the rows (knownThreads) as well.
import { mergeKnownThreads, threadSummary } from '../model/summary';
import type { GmailThread } from '../model/types';
import { isPlainAddress } from '../stores';
import type { GmailCalls } from './calls';
import type { MailboxCore } from './core';

export const threadCacheLimit = 100;
const senderLookup = 5;

export interface ThreadCache {
  cached(threadId: string): GmailThread | undefined;
  getThread(threadId: string, force?: boolean): Promise<GmailThread>;
  prefetchThread(threadId: string): void;
  findLatestThreadFromSender(email: string): Promise<GmailThread | null>;
  drop(threadId: string): void;
  // Drops each cached thread whose last message or message count moved on in `fresh`.
  dropChanged(fresh: Map<string, GmailThread>): void;
}

const lastMessage = (thread: GmailThread) => thread.messages?.at(-1);

export function createThreadCache(core: MailboxCore, { guarded }: GmailCalls): ThreadCache {
  const threadCache = new Map<string, GmailThread>();
  const prefetching = new Set<string>();

  const cacheThread = (thread: GmailThread) => {
    threadCache.delete(thread.id);
    threadCache.set(thread.id, thread);
    for (const oldest of threadCache.keys()) {
      if (threadCache.size <= threadCacheLimit) break;
      threadCache.delete(oldest);
    }
  };
  const storeThread = (thread: GmailThread) => {
    cacheThread(thread);
    const row = threadSummary(thread, thread.snippet ?? '');
    if (row) core.set({ knownThreads: mergeKnownThreads(core.get().knownThreads, [row]) });
  };

  const getThread = async (threadId: string, force = false) => {
    const cached = threadCache.get(threadId);
    if (cached && !force) {
      cacheThread(cached);
      return cached;
    }
    const thread = await guarded((client) => client.getThread(threadId));
    storeThread(thread);
    return thread;
  };

  return {
    cached: (threadId) => threadCache.get(threadId),
    getThread,
    prefetchThread: (threadId) => {
      if (threadCache.has(threadId) || prefetching.has(threadId)) return;
      prefetching.add(threadId);
      guarded((client) => client.getThread(threadId))
        .then(storeThread, () => {})
        .finally(() => prefetching.delete(threadId));
    },
    // Model output picks the address: anything but one plain address would widen the query.
    findLatestThreadFromSender: async (email) => {
      const address = email.trim();
      if (address === '' || !isPlainAddress(address)) return null;
      const page = await guarded((client) =>
        client.searchThreads(`from:"${address}"`, senderLookup),
      );
      for (const hit of page.threads ?? []) {
        try {
          return await getThread(hit.id);
        } catch {
          // A thread that cannot be read is skipped; the next may.
        }
      }
      return null;
    },
    drop: (threadId) => void threadCache.delete(threadId),
    dropChanged: (fresh) => {
      for (const [id, thread] of fresh) {
        const cached = threadCache.get(id);
        if (!cached) continue;
        const sameLength = (cached.messages?.length ?? 0) === (thread.messages?.length ?? 0);
        const sameLast = lastMessage(cached)?.internalDate === lastMessage(thread)?.internalDate;
        if (!sameLength || !sameLast) threadCache.delete(id);
      }
    },
  };
}
