// The list of the label shown and its paging: the first page as the user asks for it (a label
// seen before shows at once), the silent refresh a poll or a change asks for, and the next page.
// Each load tells the hides when it starts and when it is applied (hides.ts).
import { messageOf } from '../../shell/bridge';
import { failureSentence, gmailFailure } from '../gmail/failure';
import { mergeThreadLists, sortThreadSummaries } from '../model/summary';
import type { GmailCalls } from './calls';
import type { MailboxCore } from './core';
import type { Hides } from './hides';
import type { LabelLists } from './labelLists';
import type { Rows } from './rows';

export const pageSize = 60;

export interface List {
  setActiveLabel(labelId: string): void;
  fetchThreads(): Promise<void>;
  fetchMore(): Promise<void>;
  // One at a time. A refresh asked for by a change or a fired reminder (`trailing`) while one
  // runs gets one more run afterwards, so its news is not lost; a poll tick meanwhile does nothing.
  silentRefresh(trailing: boolean): Promise<void>;
}

// Gmail's own failures in plain words; the core's texts (a token it could not give) as before.
const listError = (reason: unknown) => {
  if (gmailFailure(reason).kind !== 'other')
    return failureSentence(reason, {
      refused: 'Gmail refused the list',
      failed: 'Failed to fetch',
    });
  return reason instanceof Error ? messageOf(reason) : 'Failed to fetch';
};

export function createList(
  core: MailboxCore,
  { guarded }: GmailCalls,
  hides: Hides,
  lists: LabelLists,
  { rowsOf }: Rows,
): List {
  const { get, set } = core;
  let pageToken: string | undefined;
  let requestCounter = 0;
  let refreshing = false;
  let refreshAgain = false;

  const fetchThreads = async () => {
    const request = ++requestCounter;
    const sequence = hides.loadStarted();
    const labelId = get().activeLabel;
    const cached = lists.get(labelId);
    set(cached ? { threads: cached, loading: false, error: null } : { loading: true, error: null });
    try {
      await guarded(async (client) => {
        const page = await client.listThreads(labelId, undefined, pageSize);
        if (request !== requestCounter) return;
        const listed = page.threads ?? [];
        if (listed.length === 0) {
          pageToken = undefined;
          lists.set(labelId, []);
          set({ threads: [] });
          hides.loadApplied(sequence);
          return;
        }
        const rows = await rowsOf(client, labelId, listed, false);
        if (request !== requestCounter) return;
        const merged = mergeThreadLists(lists.get(labelId) ?? [], sortThreadSummaries(rows), false);
        pageToken = page.nextPageToken;
        lists.show(labelId, merged);
        hides.loadApplied(sequence);
      });
    } catch (reason) {
      if (request === requestCounter && !cached) set({ error: listError(reason) });
    } finally {
      if (request === requestCounter) set({ loading: false });
    }
  };

  // A poll that lists the label shown takes the place of a first load that failed.
  const listedShown = (labelId: string) => {
    if (get().activeLabel === labelId) set({ error: null });
  };

  const silentRefresh = async (trailing: boolean): Promise<void> => {
    if (refreshing) {
      if (trailing) refreshAgain = true;
      return;
    }
    refreshing = true;
    const sequence = hides.loadStarted();
    const labelId = get().activeLabel;
    try {
      await guarded(async (client) => {
        const page = await client.listThreads(labelId, undefined, pageSize);
        const listed = page.threads ?? [];
        const cached = lists.get(labelId) ?? [];
        if (listed.length === 0) {
          if (cached.length > 0) lists.show(labelId, []);
          listedShown(labelId);
          hides.loadApplied(sequence);
          return;
        }
        const rows = await rowsOf(client, labelId, listed, true);
        // Hidden threads leave the cached list too, so preserveMissing cannot keep them.
        const visible = cached.some((row) => hides.hidden(row.id))
          ? cached.filter((row) => !hides.hidden(row.id))
          : cached;
        const merged = mergeThreadLists(visible, sortThreadSummaries(rows), true);
        if (merged !== cached) lists.show(labelId, merged);
        // The label grew past one page while shown: its next page is there to be asked for.
        if (pageToken === undefined && get().activeLabel === labelId)
          pageToken = page.nextPageToken;
        listedShown(labelId);
        hides.loadApplied(sequence);
      });
    } catch {
      // A refresh that failed leaves the list as it is; the next poll tries again.
    } finally {
      refreshing = false;
    }
    if (refreshAgain && !core.disposed) {
      refreshAgain = false;
      await silentRefresh(false);
    }
  };

  const fetchMore = async () => {
    if (pageToken === undefined || get().loadingMore) return;
    const token = pageToken;
    const labelId = get().activeLabel;
    const sequence = hides.loadStarted();
    set({ loadingMore: true });
    try {
      await guarded(async (client) => {
        const page = await client.listThreads(labelId, token, pageSize);
        if (get().activeLabel !== labelId) return;
        const listed = page.threads ?? [];
        if (listed.length === 0) {
          pageToken = undefined;
          return;
        }
        const rows = await rowsOf(client, labelId, listed, false);
        // The label may have changed while the batch ran.
        if (get().activeLabel !== labelId) return;
        const have = new Set(get().threads.map((row) => row.id));
        const added = rows.filter((row) => !have.has(row.id));
        if (added.length > 0) lists.show(labelId, [...get().threads, ...added]);
        pageToken = page.nextPageToken;
        hides.loadApplied(sequence);
      });
    } catch {
      // The list stays as it is; scrolling again asks again.
    } finally {
      set({ loadingMore: false });
    }
  };

  return {
    setActiveLabel: (labelId) => {
      if (labelId === get().activeLabel) return;
      set({ activeLabel: labelId });
      void fetchThreads();
    },
    fetchThreads,
    fetchMore,
    silentRefresh,
  };
}
