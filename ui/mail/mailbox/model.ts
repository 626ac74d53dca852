// The mailbox of one account, without React: the first pages of the labels shown, every row seen,
// the labels, the inbox count, the profile, a cache of whole threads, and the operations of the
// frame's views. Changes show at once and Gmail is told afterwards; polls keep the list current.
// Everything it talks to is handed in, so the store is tested with fakes and fake timers.
import type { listen } from '../../shell/events';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { isAuthorisationGone, isCredentialStoreFailure } from '../../shell/accounts';
import { messageOf } from '../../shell/bridge';
import type { Notify } from '../../shell/notices';
import { setIfChanged } from '../../shell/storeChange';
import type { GmailClient, GmailLabel, UserProfile } from '../gmail/client';
import { failureSentence, gmailFailure, isGmailTrouble, type GmailFailure } from '../gmail/failure';
import type { OutgoingMessage } from '../gmail/outgoing';
import { isInSent, sendOnce } from '../gmail/sendOnce';
import {
  mergeKnownThreads,
  mergeThreadLists,
  sortThreadSummaries,
  threadSummary,
} from '../model/summary';
import type { GmailThread, ThreadSummary } from '../model/types';
import { isPlainAddress } from '../stores';
import type { MailboxMutation } from './toolMutation';

export interface MailboxState {
  threads: ThreadSummary[];
  knownThreads: ThreadSummary[];
  labels: GmailLabel[];
  profile: UserProfile | null;
  activeLabel: string;
  loading: boolean;
  loadingMore: boolean;
  error: string | null;
  inboxCount: number | null;
  // The last call for a token failed because the keyring could not be read; the next that gets
  // one clears it.
  keyringUnavailable: boolean;
  // While Gmail cannot be reached or refuses the mailbox's requests: the quiet line that says so.
  trouble: string | null;
}

export interface MailboxOperations {
  setActiveLabel(labelId: string): void;
  fetchThreads(): Promise<void>;
  fetchMore(): Promise<void>;
  archiveThread(threadId: string): void;
  trashThread(threadId: string): void;
  // Resolves once the reminder is stored and the thread archived; rejects with the reason either
  // failed, the thread back in its list.
  remindThread(threadId: string, wakeAtMs: number, subject: string): Promise<void>;
  markAsRead(threadId: string): void;
  toggleStar(threadId: string): void;
  sendMessage: GmailClient['sendMessage'];
  sendReply: GmailClient['sendReply'];
  sendForward: GmailClient['sendForward'];
  saveDraft: GmailClient['saveDraft'];
  listDrafts: GmailClient['listDrafts'];
  updateDraft: GmailClient['updateDraft'];
  deleteDraft: GmailClient['deleteDraft'];
  renameLabel(labelId: string, name: string): Promise<GmailLabel>;
  deleteLabel(labelId: string): Promise<void>;
  getThread(threadId: string, force?: boolean): Promise<GmailThread>;
  getCachedThread(threadId: string): GmailThread | undefined;
  findLatestThreadFromSender(email: string): Promise<GmailThread | null>;
  prefetchThread(threadId: string): void;
  downloadAttachment(messageId: string, attachmentId: string): Promise<string>;
}

export type Mailbox = MailboxState & MailboxOperations;

export type Visibility = 'visible' | 'hidden';

export interface VisibilitySource {
  get(): Visibility;
  subscribe(onChange: () => void): () => void;
}

export interface MailboxDeps {
  accountId: string;
  // A client whose every request asks the core for a current token.
  createClient: () => GmailClient;
  setReminder: (
    accountId: string,
    threadId: string,
    wakeAtMs: number,
    subject: string,
  ) => Promise<void>;
  removeReminder: (threadId: string) => Promise<void>;
  startReminderChecker: () => Promise<void>;
  listen: typeof listen;
  onMailboxMutation: (handler: (mutation: MailboxMutation) => void) => () => void;
  visibility: VisibilitySource;
  // Calls back when the platform says the network is back.
  onOnline?: (handler: () => void) => () => void;
  // Tells the user of what did not happen: a change Gmail refused (the row is back in the list),
  // reminders a damaged file lost.
  notify: Notify;
  // The poll's period while the page shows, when not the usual (test-hook builds shorten it).
  visiblePollMs?: number;
  // Bound to this account: signs it out, called once with the token failure that ended the
  // account's authorisation.
  onLogout: (reason: unknown) => void;
}

export function unreadableRemindersText(count: number): string {
  const what = count === 1 ? '1 reminder' : `${count} reminders`;
  return `${what} could not be read: the reminders file was damaged.`;
}

export type MailboxStore = Pick<StoreApi<MailboxState>, 'getState' | 'subscribe'> & {
  operations: MailboxOperations;
  // Loads the mailbox and starts polling and the subscriptions; dispose ends them all.
  start(): void;
  dispose(): void;
};

export const pageSize = 60;
const senderLookup = 5;
export const visiblePollMs = 15_000;
export const hiddenPollMs = 60_000;
export const refreshDebounceMs = 1_000;
export const agentGraceMs = 8_000;
// While Gmail fails, each poll waits twice as long as the last, up to this; a Retry-After longer
// than its own cap is cut to it (a hostile or mistaken header must not stop the mailbox for good).
export const troublePollCapMs = 300_000;
export const retryAfterCapMs = 600_000;
// Whole threads kept for reading again at once; the prefetch of the neighbours counts too.
export const threadCacheLimit = 100;

// Why a thread is kept off every list. A user change holds the thread while its request runs
// and, after success, until a list load that began after the change ended has been applied: a
// load already in flight may still list it. An agent change holds it for a grace period.
interface Hide {
  user: { releaseAfterLoad: number | null } | null;
  agent: boolean;
}

const lastMessage = (thread: GmailThread) => thread.messages?.at(-1);

export function createMailbox(deps: MailboxDeps): MailboxStore {
  const store = createStore<MailboxState>(() => ({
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
  }));
  const get = store.getState;
  const threadCache = new Map<string, GmailThread>();
  const prefetching = new Set<string>();
  const labelLists = new Map<string, ThreadSummary[]>();
  // The row last built from each thread's metadata, with the historyId the list gave the thread
  // then: while a list gives the same historyId, nothing in the thread changed.
  const readRows = new Map<string, { historyId: string; row: ThreadSummary }>();
  const hides = new Map<string, Hide>();
  const countedOff = new Set<string>();
  const graceTimers = new Set<ReturnType<typeof setTimeout>>();
  let pageToken: string | undefined;
  let refreshTimer: ReturnType<typeof setTimeout> | undefined;
  let requestCounter = 0;
  // Raised by every list load as it starts; a user hide compares against it.
  let loadSequence = 0;
  let refreshing = false;
  let refreshAgain = false;
  let loggedOut = false;
  let disposed = false;
  // Gmail trouble: whether its last answer was a failure, how many polls in a row failed, and the
  // wait Gmail last asked for.
  let troubled = false;
  let failedPolls = 0;
  // Gmail's last Retry-After as a time: no poll goes out before it, whatever answered since.
  let askedUntil = 0;
  let pollTimer: ReturnType<typeof setTimeout> | undefined;
  let pollsRunning = false;
  let ticking = false;

  // A change tells the subscribers only if it changes a value (a poll of an unchanged inbox
  // redraws nothing), and none after dispose.
  const set = (change: Partial<MailboxState>) => {
    if (!disposed) setIfChanged(store, change);
  };

  // Only a token the core can no longer give signs the account out, and only once; the failure
  // travels on either way.
  const guarded = async <T>(work: (client: GmailClient) => Promise<T>): Promise<T> => {
    try {
      const result = await work(deps.createClient());
      set({ keyringUnavailable: false });
      gmailAnswered();
      return result;
    } catch (reason) {
      if (isCredentialStoreFailure(reason)) set({ keyringUnavailable: true });
      if (isAuthorisationGone(reason) && !loggedOut && !disposed) {
        loggedOut = true;
        deps.onLogout(reason);
      }
      const failure = gmailFailure(reason);
      if (isGmailTrouble(failure)) gmailFailing(failure);
      throw reason;
    }
  };
  const background = (what: string, work: Promise<unknown>) =>
    work.then(
      () => {},
      (reason: unknown) => console.error(`[mailbox] ${what}:`, reason),
    );

  const troubleText = (failure: GmailFailure) => {
    if (failure.kind === 'renewal')
      return "Can't reach Gmail: sign-in renewal is failing, retrying";
    if (failure.kind === 'refused')
      return `Gmail is refusing requests (${failure.status}), retrying`;
    return "Can't reach Gmail, retrying";
  };
  function gmailFailing(failure: GmailFailure) {
    if (disposed) return;
    troubled = true;
    if (failure.kind === 'refused' && failure.retryAfterMs !== null)
      askedUntil = Date.now() + Math.min(failure.retryAfterMs, retryAfterCapMs);
    set({ trouble: troubleText(failure) });
    // A wait Gmail asked for holds for the poll already planned too.
    if (pollTimer !== undefined) schedulePoll();
  }
  // Gmail answers again: the line goes and the mailbox catches up at once.
  function gmailAnswered() {
    if (!troubled || disposed) return;
    troubled = false;
    failedPolls = 0;
    set({ trouble: null });
    // A poll under way is the catch-up itself.
    if (pollsRunning && !ticking) catchUp();
  }

  const hidden = (id: string) => hides.has(id);
  // A thread this page changed is read afresh by the next refresh, whatever its historyId says:
  // a change that failed must not leave its optimistic row in place for good.
  const readAgain = (id: string) => void readRows.delete(id);
  const holdForUser = (id: string) => {
    const hide = hides.get(id) ?? { user: null, agent: false };
    hide.user = { releaseAfterLoad: null };
    hides.set(id, hide);
  };
  const dropHide = (id: string, reason: 'user' | 'agent') => {
    const hide = hides.get(id);
    if (!hide) return;
    if (reason === 'user') hide.user = null;
    else hide.agent = false;
    if (!hide.user && !hide.agent) hides.delete(id);
  };
  const userChangeEnded = (id: string, ok: boolean) => {
    const user = hides.get(id)?.user;
    if (!user) return;
    if (ok) user.releaseAfterLoad = loadSequence;
    else dropHide(id, 'user');
  };
  // A load that began after a change ended knows Gmail's answer to it: the hide can go.
  const loadApplied = (sequence: number) => {
    for (const [id, hide] of [...hides]) {
      const after = hide.user?.releaseAfterLoad;
      if (after !== null && after !== undefined && sequence > after) dropHide(id, 'user');
    }
  };

  // A thread whose last message or message count moved on is stale in the cache.
  const invalidateChanged = (fresh: Map<string, GmailThread>) => {
    for (const [id, thread] of fresh) {
      const cached = threadCache.get(id);
      if (!cached) continue;
      const sameLength = (cached.messages?.length ?? 0) === (thread.messages?.length ?? 0);
      const sameLast = lastMessage(cached)?.internalDate === lastMessage(thread)?.internalDate;
      if (!sameLength || !sameLast) threadCache.delete(id);
    }
  };

  // The rows of a listed page in answer order, without hidden threads. With `onlyChanged` only
  // threads that are new or whose historyId moved on are read; the others keep the row built when
  // they were last read. A thread the batch could not read keeps the row last shown for it (this
  // label's, else any); one never shown is left out.
  const rowsOf = async (
    client: GmailClient,
    labelId: string,
    listed: { id: string; snippet?: string; historyId?: string }[],
    onlyChanged: boolean,
  ): Promise<ThreadSummary[]> => {
    const wanted = listed.filter((entry) => !hidden(entry.id));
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
    invalidateChanged(fresh);
    const shownBefore = new Map((labelLists.get(labelId) ?? []).map((row) => [row.id, row]));
    const known = new Map(get().knownThreads.map((row) => [row.id, row]));
    return wanted.flatMap((entry) => {
      const thread = fresh.get(entry.id);
      const row = thread ? threadSummary(thread, entry.snippet ?? '') : unchanged.get(entry.id);
      // The list's historyId was taken before the batch read the thread, so it is never newer
      // than the row: at worst a thread that changed in between is read once more.
      if (thread && row && entry.historyId !== undefined)
        readRows.set(entry.id, { historyId: entry.historyId, row });
      const kept = row ?? shownBefore.get(entry.id) ?? known.get(entry.id);
      // A hide may have begun while the batch ran.
      return kept && !hidden(entry.id) ? [kept] : [];
    });
  };

  const showList = (labelId: string, list: ThreadSummary[]) => {
    labelLists.set(labelId, list);
    const change: Partial<MailboxState> = {
      knownThreads: mergeKnownThreads(get().knownThreads, list),
    };
    if (get().activeLabel === labelId) change.threads = list;
    set(change);
  };

  const fetchThreads = async () => {
    const request = ++requestCounter;
    const sequence = ++loadSequence;
    const labelId = get().activeLabel;
    const cached = labelLists.get(labelId);
    set(cached ? { threads: cached, loading: false, error: null } : { loading: true, error: null });
    try {
      await guarded(async (client) => {
        const page = await client.listThreads(labelId, undefined, pageSize);
        if (request !== requestCounter) return;
        const listed = page.threads ?? [];
        if (listed.length === 0) {
          pageToken = undefined;
          labelLists.set(labelId, []);
          set({ threads: [] });
          loadApplied(sequence);
          return;
        }
        const rows = await rowsOf(client, labelId, listed, false);
        if (request !== requestCounter) return;
        const merged = mergeThreadLists(
          labelLists.get(labelId) ?? [],
          sortThreadSummaries(rows),
          false,
        );
        pageToken = page.nextPageToken;
        showList(labelId, merged);
        loadApplied(sequence);
      });
    } catch (reason) {
      if (request === requestCounter && !cached) set({ error: listError(reason) });
    } finally {
      if (request === requestCounter) set({ loading: false });
    }
  };

  // Gmail's own failures in plain words; the core's texts (a token it could not give) as before.
  const listError = (reason: unknown) => {
    if (gmailFailure(reason).kind !== 'other')
      return failureSentence(reason, {
        refused: 'Gmail refused the list',
        failed: 'Failed to fetch',
      });
    return reason instanceof Error ? messageOf(reason) : 'Failed to fetch';
  };
  // A poll that lists the label shown takes the place of a first load that failed.
  const listedShown = (labelId: string) => {
    if (get().activeLabel === labelId) set({ error: null });
  };

  // One at a time. A refresh asked for by a change or a fired reminder while one runs gets one
  // more run afterwards, so its news is not lost; a poll tick meanwhile does nothing.
  const silentRefresh = async (trailing: boolean): Promise<void> => {
    if (refreshing) {
      if (trailing) refreshAgain = true;
      return;
    }
    refreshing = true;
    const sequence = ++loadSequence;
    const labelId = get().activeLabel;
    try {
      await guarded(async (client) => {
        const page = await client.listThreads(labelId, undefined, pageSize);
        const listed = page.threads ?? [];
        const cached = labelLists.get(labelId) ?? [];
        if (listed.length === 0) {
          if (cached.length > 0) showList(labelId, []);
          listedShown(labelId);
          loadApplied(sequence);
          return;
        }
        const rows = await rowsOf(client, labelId, listed, true);
        // Hidden threads leave the cached list too, so preserveMissing cannot keep them.
        const visible = cached.some((row) => hidden(row.id))
          ? cached.filter((row) => !hidden(row.id))
          : cached;
        const merged = mergeThreadLists(visible, sortThreadSummaries(rows), true);
        if (merged !== cached) showList(labelId, merged);
        listedShown(labelId);
        loadApplied(sequence);
      });
    } catch {
      // A refresh that failed leaves the list as it is; the next poll tries again.
    } finally {
      refreshing = false;
    }
    if (refreshAgain && !disposed) {
      refreshAgain = false;
      await silentRefresh(false);
    }
  };

  const fetchMore = async () => {
    if (pageToken === undefined || get().loadingMore) return;
    const token = pageToken;
    const labelId = get().activeLabel;
    const sequence = ++loadSequence;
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
        if (added.length > 0) showList(labelId, [...get().threads, ...added]);
        pageToken = page.nextPageToken;
        loadApplied(sequence);
      });
    } catch {
      // The list stays as it is; scrolling again asks again.
    } finally {
      set({ loadingMore: false });
    }
  };

  const loadLabels = () =>
    background(
      'labels',
      guarded((client) => client.listLabels()).then((labels) => set({ labels })),
    );
  // How many times Gmail gave the count: a count lowered for a change before the last of them is
  // Gmail's own again, and a refused change has nothing to give back.
  let inboxCountLoads = 0;
  const loadInboxCount = () =>
    background(
      'inbox count',
      guarded((client) => client.getLabel('INBOX')).then((inbox) => {
        inboxCountLoads += 1;
        set({ inboxCount: inbox.threadsTotal ?? inbox.messagesTotal ?? null });
      }),
    );

  let stopReminderEvents: (() => void) | null = null;
  let reminderEmail: string | null = null;
  const watchReminders = (email: string) => {
    if (email === reminderEmail) return;
    reminderEmail = email;
    stopReminderEvents?.();
    stopReminderEvents = null;
    let stopped = false;
    const unlistens: (() => void)[] = [];
    stopReminderEvents = () => {
      stopped = true;
      unlistens.splice(0).forEach((unlisten) => unlisten());
    };
    const keep = (unlisten: () => void) => {
      if (stopped) unlisten();
      else unlistens.push(unlisten);
    };
    const failed = (reason: unknown) => console.error('[reminder] failed to listen:', reason);
    deps
      .listen('reminder-fired', (payload) => {
        if (payload.accountId !== deps.accountId) return;
        void silentRefresh(true);
        loadLabels();
        loadInboxCount();
      })
      .then(keep, failed);
    // The checker's first pass may find the file damaged and say so once: listen before it starts.
    deps
      .listen('reminders-unreadable', ({ count }) => deps.notify(unreadableRemindersText(count)))
      .then(keep, failed)
      .then(() => deps.startReminderChecker())
      .catch((reason: unknown) => console.error('[reminder] failed to start checker:', reason));
  };
  const loadProfile = () =>
    background(
      'profile',
      guarded((client) => client.getUserProfile()).then((profile) => {
        set({ profile });
        if (profile.email && !disposed) watchReminders(profile.email);
      }),
    );

  const scheduleRefresh = () => {
    if (disposed) return;
    if (refreshTimer !== undefined) clearTimeout(refreshTimer);
    refreshTimer = setTimeout(() => {
      refreshTimer = undefined;
      void silentRefresh(true);
      loadLabels();
      loadInboxCount();
    }, refreshDebounceMs);
  };

  // True when the count was lowered.
  const lowerInboxCount = () => {
    const count = get().inboxCount;
    if (count === null || count === 0) return false;
    set({ inboxCount: count - 1 });
    return true;
  };

  // Steps shared by archive, trash and remind: the row leaves at once and stays off every list.
  // Gives what puts it back once Gmail refused the change, whatever the cause: the row in the list
  // it left, before the row that followed it (else at its old index), unless a refresh brought it
  // back or the agent's own change of it hides it; and the count, unless Gmail gave it since.
  const removeOptimistically = (threadId: string) => {
    const labelId = get().activeLabel;
    const index = get().threads.findIndex((row) => row.id === threadId);
    const row = get().threads[index];
    const follower = get().threads[index + 1]?.id;
    const countLowered = labelId === 'INBOX' && lowerInboxCount();
    const countLoadsThen = inboxCountLoads;
    holdForUser(threadId);
    readAgain(threadId);
    const threads = get().threads.filter((r) => r.id !== threadId);
    labelLists.set(labelId, threads);
    set({ threads });
    threadCache.delete(threadId);
    return () => {
      if (disposed) return;
      const count = get().inboxCount;
      if (countLowered && count !== null && inboxCountLoads === countLoadsThen)
        set({ inboxCount: count + 1 });
      const active = get().activeLabel === labelId;
      const list = active ? get().threads : labelLists.get(labelId);
      if (!row || !list || hidden(threadId) || list.some((r) => r.id === threadId)) return;
      const before = follower === undefined ? -1 : list.findIndex((r) => r.id === follower);
      const at = before === -1 ? Math.min(index, list.length) : before;
      const restored = [...list.slice(0, at), row, ...list.slice(at)];
      labelLists.set(labelId, restored);
      if (active) set({ threads: restored });
    };
  };
  const subjectOf = (threadId: string) =>
    (
      get().threads.find((row) => row.id === threadId) ??
      get().knownThreads.find((row) => row.id === threadId)
    )?.subject ?? '';
  // A change Gmail refused is said, naming the thread as the user saw it.
  const refused = (
    action: (quoted: string) => string,
    subject: string,
    reason: unknown,
    retry: () => void,
  ) => {
    const text = `Couldn't ${action(`"${subject || '(no subject)'}"`)}`;
    console.error(`[mailbox] ${text}:`, reason);
    if (!disposed && !loggedOut) deps.notify(`${text}: ${gmailFailure(reason).words}`, retry);
  };
  const removeWith = (
    action: (quoted: string) => string,
    threadId: string,
    change: (client: GmailClient) => Promise<void>,
    retry: () => void,
  ) => {
    const subject = subjectOf(threadId);
    const putBack = removeOptimistically(threadId);
    guarded(change).then(
      () => userChangeEnded(threadId, true),
      (reason: unknown) => {
        userChangeEnded(threadId, false);
        putBack();
        refused(action, subject, reason, retry);
        scheduleRefresh();
      },
    );
    scheduleRefresh();
  };

  // The reminder is stored first: an archived thread without one would be lost from view. If the
  // archive then fails, the reminder goes again.
  const remindThread = async (threadId: string, wakeAtMs: number, subject: string) => {
    const putBack = removeOptimistically(threadId);
    scheduleRefresh();
    const failed = (reason: unknown): never => {
      userChangeEnded(threadId, false);
      putBack();
      scheduleRefresh();
      throw reason;
    };
    try {
      await deps.setReminder(deps.accountId, threadId, wakeAtMs, subject);
    } catch (reason) {
      failed(reason);
    }
    try {
      await guarded((client) => client.archiveThread(threadId));
    } catch (reason) {
      background('remove reminder', deps.removeReminder(threadId));
      failed(reason);
    }
    userChangeEnded(threadId, true);
  };

  const changeRows = (threadId: string, change: (row: ThreadSummary) => ThreadSummary) => {
    readAgain(threadId);
    const update = (list: ThreadSummary[]) =>
      list.some((row) => row.id === threadId)
        ? list.map((row) => (row.id === threadId ? change(row) : row))
        : list;
    const threads = update(get().threads);
    labelLists.set(get().activeLabel, threads);
    set({ threads });
  };

  const markAsRead = (threadId: string) => {
    const subject = subjectOf(threadId);
    changeRows(threadId, (row) => (row.unread ? { ...row, unread: false } : row));
    // The row shows read until the next refresh brings what Gmail holds.
    guarded((client) => client.markAsRead(threadId)).catch((reason: unknown) =>
      refused(
        (quoted) => `mark ${quoted} as read`,
        subject,
        reason,
        () => markAsRead(threadId),
      ),
    );
  };

  // A retry asks for the same flag again, whatever the row shows meanwhile.
  const setStarred = (threadId: string, starred: boolean, subject: string) => {
    changeRows(threadId, (r) => (r.starred === starred ? r : { ...r, starred }));
    guarded((client) =>
      starred ? client.starThread(threadId) : client.unstarThread(threadId),
    ).catch((reason: unknown) =>
      refused(
        (quoted) => `${starred ? 'star' : 'unstar'} ${quoted}`,
        subject,
        reason,
        () => setStarred(threadId, starred, subject),
      ),
    );
  };
  const toggleStar = (threadId: string) => {
    const row = get().threads.find((r) => r.id === threadId);
    if (row) setStarred(threadId, !row.starred, row.subject);
  };

  // Most recently read last: past the limit the longest unread go, so a day's reading does not
  // keep every thread it opened.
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
    if (row) set({ knownThreads: mergeKnownThreads(get().knownThreads, [row]) });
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

  const prefetchThread = (threadId: string) => {
    if (threadCache.has(threadId) || prefetching.has(threadId)) return;
    prefetching.add(threadId);
    guarded((client) => client.getThread(threadId))
      .then(storeThread, () => {})
      .finally(() => prefetching.delete(threadId));
  };

  // Model output picks the address: anything but one plain address would widen the query.
  const findLatestThreadFromSender = async (email: string) => {
    const address = email.trim();
    if (address === '' || !isPlainAddress(address)) return null;
    const page = await guarded((client) => client.searchThreads(`from:"${address}"`, senderLookup));
    for (const hit of page.threads ?? []) {
      try {
        return await getThread(hit.id);
      } catch {
        // A thread that cannot be read is skipped; the next may.
      }
    }
    return null;
  };

  const applyAgentRemoval = (threadId: string) => {
    const hide = hides.get(threadId) ?? { user: null, agent: false };
    hide.agent = true;
    hides.set(threadId, hide);
    readAgain(threadId);
    if (!countedOff.has(threadId)) {
      countedOff.add(threadId);
      lowerInboxCount();
    }
    for (const [labelId, list] of labelLists)
      if (list.some((row) => row.id === threadId))
        labelLists.set(
          labelId,
          list.filter((row) => row.id !== threadId),
        );
    if (get().threads.some((row) => row.id === threadId)) {
      const threads = get().threads.filter((row) => row.id !== threadId);
      labelLists.set(get().activeLabel, threads);
      set({ threads });
    }
    threadCache.delete(threadId);
    scheduleRefresh();
    const timer = setTimeout(() => {
      graceTimers.delete(timer);
      dropHide(threadId, 'agent');
      countedOff.delete(threadId);
      scheduleRefresh();
    }, agentGraceMs);
    graceTimers.add(timer);
  };

  const applyAgentRead = (threadId: string) => {
    readAgain(threadId);
    const read = (list: ThreadSummary[]) =>
      list.some((row) => row.id === threadId && row.unread)
        ? list.map((row) => (row.id === threadId ? { ...row, unread: false } : row))
        : list;
    for (const [labelId, list] of labelLists) labelLists.set(labelId, read(list));
    const threads = read(get().threads);
    if (threads !== get().threads) {
      labelLists.set(get().activeLabel, threads);
      set({ threads });
    }
    scheduleRefresh();
  };

  // What each mailbox effect of an agent's tool does to the list: a new effect fails the type
  // check here rather than falling into another's handling.
  const applyAgentEffect = {
    archiveThread: applyAgentRemoval,
    trashThread: applyAgentRemoval,
    markThreadRead: applyAgentRead,
  } satisfies Record<MailboxMutation['kind'], (threadId: string) => void>;

  // Polling: every 15 s while the page shows, every 60 s while hidden; coming back refreshes at once.
  // While Gmail fails, the waits double up to a cap and are never shorter than its Retry-After.
  let shown: Visibility = 'visible';
  const periodOf = (v: Visibility) =>
    v === 'visible' ? (deps.visiblePollMs ?? visiblePollMs) : hiddenPollMs;
  const pollDelay = () => {
    const period = periodOf(shown);
    const planned = troubled
      ? Math.min(troublePollCapMs, period * 2 ** Math.max(1, failedPolls))
      : period;
    return Math.max(planned, askedUntil - Date.now());
  };
  function schedulePoll(delay = pollDelay()) {
    if (!pollsRunning) return;
    clearTimeout(pollTimer);
    pollTimer = setTimeout(() => {
      pollTimer = undefined;
      void tick();
    }, delay);
  }
  // The next poll is planned once this one has its answers, so a failure lengthens the wait.
  const tick = async () => {
    ticking = true;
    await Promise.all([silentRefresh(false), loadInboxCount()]);
    ticking = false;
    failedPolls = troubled ? failedPolls + 1 : 0;
    if (pollTimer === undefined) schedulePoll();
  };
  const pollNow = () => {
    clearTimeout(pollTimer);
    pollTimer = undefined;
    void tick();
  };
  // At once, or when the wait Gmail asked for is over.
  const catchUp = () => {
    const asked = askedUntil - Date.now();
    if (asked > 0) schedulePoll(asked);
    else pollNow();
  };
  const startPolling = () => {
    shown = deps.visibility.get();
    pollsRunning = true;
    schedulePoll();
    const stopVisibility = deps.visibility.subscribe(() => {
      const now = deps.visibility.get();
      const back = shown === 'hidden' && now === 'visible';
      shown = now;
      if (back && !troubled) {
        pollNow();
        loadLabels();
      } else schedulePoll();
    });
    const stopOnline = deps.onOnline?.(() => {
      if (troubled) catchUp();
    });
    return () => {
      pollsRunning = false;
      clearTimeout(pollTimer);
      pollTimer = undefined;
      stopVisibility();
      stopOnline?.();
    };
  };

  const call =
    <A extends unknown[], R>(pick: (client: GmailClient) => (...args: A) => Promise<R>) =>
    (...args: A) =>
      guarded((client) => pick(client).apply(client, args));

  // The ids of messages that an attempt may have sent without Gmail saying so (sendOnce.ts).
  const unconfirmedSends = new Set<string>();
  const sendOnceWith = (message: OutgoingMessage, send: (client: GmailClient) => Promise<void>) =>
    guarded((client) =>
      sendOnce(
        message.messageId,
        () => send(client),
        (id) => isInSent(client, id),
        unconfirmedSends,
      ),
    );

  const operations: MailboxOperations = {
    setActiveLabel: (labelId) => {
      if (labelId === get().activeLabel) return;
      set({ activeLabel: labelId });
      void fetchThreads();
    },
    fetchThreads,
    fetchMore,
    archiveThread: (id) =>
      removeWith(
        (quoted) => `archive ${quoted}`,
        id,
        (client) => client.archiveThread(id),
        () => operations.archiveThread(id),
      ),
    trashThread: (id) =>
      removeWith(
        (quoted) => `move ${quoted} to the trash`,
        id,
        (client) => client.trashThread(id),
        () => operations.trashThread(id),
      ),
    remindThread,
    markAsRead,
    toggleStar,
    sendMessage: (message) => sendOnceWith(message, (client) => client.sendMessage(message)),
    sendReply: (threadId, message) =>
      sendOnceWith(message, (client) => client.sendReply(threadId, message)),
    sendForward: (message) => sendOnceWith(message, (client) => client.sendForward(message)),
    saveDraft: call((client) => client.saveDraft),
    listDrafts: call((client) => client.listDrafts),
    updateDraft: call((client) => client.updateDraft),
    deleteDraft: call((client) => client.deleteDraft),
    renameLabel: async (labelId, name) => {
      const renamed = await guarded((client) => client.renameLabel(labelId, name));
      const { labels } = get();
      set({
        labels: labels
          .map((label) => (label.id === renamed.id ? { ...label, ...renamed } : label))
          .sort((a, b) => compareText(a.type, b.type) || compareText(a.name, b.name)),
      });
      loadLabels();
      return renamed;
    },
    deleteLabel: async (labelId) => {
      await guarded((client) => client.deleteLabel(labelId));
      labelLists.delete(labelId);
      set({ labels: get().labels.filter((label) => label.id !== labelId) });
      if (get().activeLabel === labelId) operations.setActiveLabel('INBOX');
      loadLabels();
    },
    getThread,
    getCachedThread: (id) => threadCache.get(id),
    findLatestThreadFromSender,
    prefetchThread,
    downloadAttachment: call((client) => client.getAttachment),
  };

  let stops: (() => void)[] = [];

  return {
    getState: store.getState,
    subscribe: store.subscribe,
    operations,
    start: () => {
      if (stops.length > 0) return;
      disposed = false;
      stops = [
        deps.onMailboxMutation((mutation) => applyAgentEffect[mutation.kind](mutation.threadId)),
        startPolling(),
      ];
      void fetchThreads();
      loadLabels();
      loadInboxCount();
      loadProfile();
    },
    dispose: () => {
      disposed = true;
      troubled = false;
      failedPolls = 0;
      if (refreshTimer !== undefined) clearTimeout(refreshTimer);
      refreshTimer = undefined;
      for (const timer of graceTimers) clearTimeout(timer);
      graceTimers.clear();
      for (const stop of stops) stop();
      stops = [];
      stopReminderEvents?.();
      stopReminderEvents = null;
      reminderEmail = null;
    },
  };
}

const compareText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
