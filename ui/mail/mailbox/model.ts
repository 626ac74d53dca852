// The mailbox of one account, without React: the first pages of the labels shown, every row seen,
// the labels, the inbox count, the profile, a cache of whole threads, and the operations of the
// frame's views. Changes show at once and Gmail is told afterwards; polls keep the list current.
// Everything it talks to is handed in, so the store is tested with fakes and fake timers.
// One store for its callers, made here of parts of one concern each (see each file's header).
import { createGmailCalls } from './calls';
import { agentEffects, createChanges } from './changes';
import { createCore } from './core';
import { createHides } from './hides';
import { createInboxCount } from './inboxCount';
import { createLabelLists } from './labelLists';
import { createLabels } from './labels';
import { createList } from './list';
import { createPolling } from './polling';
import { createProfile } from './profile';
import { createRefresh } from './refresh';
import { createRows } from './rows';
import { createSends } from './sends';
import { createThreadCache } from './threadCache';
import type { MailboxDeps, MailboxOperations, MailboxStore } from './types';
import { createUserChanges } from './userChanges';

export type {
  Mailbox,
  MailboxDeps,
  MailboxOperations,
  MailboxState,
  MailboxStore,
  Visibility,
  VisibilitySource,
} from './types';
export { agentGraceMs } from './hides';
export { pageSize } from './list';
export { hiddenPollMs, retryAfterCapMs, troublePollCapMs, visiblePollMs } from './polling';
export { unreadableRemindersText } from './profile';
export { archiveRemovesRow } from './userChanges';
export { refreshDebounceMs } from './refresh';
export { threadCacheLimit } from './threadCache';

export function createMailbox(deps: MailboxDeps): MailboxStore {
  const core = createCore(deps);
  // The poll's work names parts made below; it runs only once the mailbox has started.
  const polling = createPolling(core, {
    poll: () => Promise.all([list.silentRefresh(false), inboxCount.load()]),
    shownAgain: () => void labels.load(),
  });
  const calls = createGmailCalls(core, polling);
  const hides = createHides();
  const lists = createLabelLists(core);
  const cache = createThreadCache(core, calls);
  const rows = createRows(core, hides, lists, cache);
  const list = createList(core, calls, hides, lists, rows);
  const labels = createLabels(core, calls, lists, list.setActiveLabel);
  const inboxCount = createInboxCount(core, calls);
  const refreshNow = () => {
    void list.silentRefresh(true);
    void labels.load();
    void inboxCount.load();
  };
  const refresh = createRefresh(core, refreshNow);
  const profile = createProfile(core, calls, refreshNow);
  const changes = createChanges(core, { hides, lists, rows, cache, inboxCount, refresh });
  const applyAgentEffect = agentEffects(changes);

  const operations: MailboxOperations = {
    setActiveLabel: list.setActiveLabel,
    fetchThreads: list.fetchThreads,
    fetchMore: list.fetchMore,
    ...createUserChanges(core, calls, { changes, hides, lists, inboxCount, refresh }),
    ...createSends(calls),
    saveDraft: calls.call((client) => client.saveDraft),
    listDrafts: calls.call((client) => client.listDrafts),
    updateDraft: calls.call((client) => client.updateDraft),
    deleteDraft: calls.call((client) => client.deleteDraft),
    renameLabel: labels.renameLabel,
    deleteLabel: labels.deleteLabel,
    getThread: cache.getThread,
    getCachedThread: cache.cached,
    findLatestThreadFromSender: cache.findLatestThreadFromSender,
    prefetchThread: cache.prefetchThread,
    downloadAttachment: calls.call((client) => client.getAttachment),
  };

  let stops: (() => void)[] = [];
  let firstPageAsked = false;

  return {
    getState: core.store.getState,
    subscribe: core.store.subscribe,
    operations,
    loadFirstPage: () => {
      if (firstPageAsked || stops.length > 0) return;
      firstPageAsked = true;
      void list.fetchThreads();
    },
    start: () => {
      if (stops.length > 0) return;
      core.disposed = false;
      stops = [
        deps.onMailboxMutation((mutation) => applyAgentEffect[mutation.kind](mutation.threadId)),
        polling.start(),
      ];
      if (!firstPageAsked) void list.fetchThreads();
      firstPageAsked = false;
      void labels.load();
      void inboxCount.load();
      void profile.load();
    },
    dispose: () => {
      core.disposed = true;
      polling.reset();
      refresh.cancel();
      hides.dispose();
      for (const stop of stops) stop();
      stops = [];
      profile.stop();
    },
  };
}
