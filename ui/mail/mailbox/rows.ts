// The rows of a listed page. A poll reads only the threads that are new or whose historyId moved
// on; the others keep the row built when they were last read. A thread this page changed is read
// afresh by the next refresh, whatever its historyId says: a change that failed must not leave its
// optimistic row in place for good.
import type { GmailClient } from '../gmail/client';
import { threadSummary } from '../model/summary';
import type { GmailThread, ThreadSummary } from '../model/types';
import type { MailboxCore } from './core';
import type { Hides } from './hides';
import type { LabelLists } from './labelLists';
import type { ThreadCache } from './threadCache';

export interface ListedThread {
  id: string;
  snippet?: string;
  historyId?: string;
}

export interface Rows {
  // In answer order, without hidden threads. With `onlyChanged` unchanged threads are not read.
  // A thread the batch could not read keeps the row last shown for it (this label's, else any);
  // one never shown is left out.
  rowsOf(
    client: GmailClient,
    labelId: string,
    listed: ListedThread[],
    onlyChanged: boolean,
  ): Promise<ThreadSummary[]>;
  readAgain(threadId: string): void;
}

export function createRows(
  core: MailboxCore,
  hides: Hides,
  lists: LabelLists,
  cache: ThreadCache,
): Rows {
  // The row last built from each thread's metadata, with the historyId the list gave the thread
  // then: while a list gives the same historyId, nothing in the thread changed.
  const readRows = new Map<string, { historyId: string; row: ThreadSummary }>();

  const rowsOf: Rows['rowsOf'] = async (client, labelId, listed, onlyChanged) => {
    const wanted = listed.filter((entry) => !hides.hidden(entry.id));
    const unchanged = new Map<string, ThreadSummary>();
    if (onlyChanged)
      for (const entry of wanted) {
        const read = readRows.get(entry.id);
        if (read && entry.historyId !== undefined && read.historyId === entry.historyId)
          unchanged.set(entry.id, read.row);
      }
    const toRead = wanted.filter((entry) => !unchanged.has(entry.id)).map((entry) => entry.id);
    const fresh =
      toRead.length > 0
        ? await client.batchGetThreadMetadata(toRead)
        : new Map<string, GmailThread>();
    cache.dropChanged(fresh);
    const shownBefore = new Map((lists.get(labelId) ?? []).map((row) => [row.id, row]));
    const known = new Map(core.get().knownThreads.map((row) => [row.id, row]));
    return wanted.flatMap((entry) => {
      const thread = fresh.get(entry.id);
      const row = thread ? threadSummary(thread, entry.snippet ?? '') : unchanged.get(entry.id);
      // The list's historyId was taken before the batch read the thread, so it is never newer
      // than the row: at worst a thread that changed in between is read once more.
      if (thread && row && entry.historyId !== undefined)
        readRows.set(entry.id, { historyId: entry.historyId, row });
      const kept = row ?? shownBefore.get(entry.id) ?? known.get(entry.id);
      // A hide may have begun while the batch ran.
      return kept && !hides.hidden(entry.id) ? [kept] : [];
    });
  };

  return { rowsOf, readAgain: (threadId) => void readRows.delete(threadId) };
}
