// @vitest-environment node
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { coreFailure } from '../../test/coreFailure';
import { GmailClient, GmailHttpError, GmailTimeoutError, gmailLimits } from '../gmail/client';
import { endpointsFor } from '../gmail/endpoints';
import type { GmailThread } from '../model/types';
import { deferred, type Deferred } from '../../test/deferred';
import {
  agentGraceMs,
  createMailbox,
  hiddenPollMs,
  refreshDebounceMs,
  retryAfterCapMs,
  threadCacheLimit,
  troublePollCapMs,
  visiblePollMs,
  type MailboxStore,
  type Visibility,
} from './model';
import type { MailboxMutation } from './toolMutation';

// Rows remember their senders in local storage, which this environment has none of.
vi.mock('../stores', async (original) => ({
  ...(await original<typeof import('../stores')>()),
  recordContact: () => {},
}));

// A small Gmail: threads with labels and a date; every client call is logged, and a test can hold
// the next call of one method to answer it later, or fail it. A listed thread's historyId is
// written from its state, so every change to a thread moves it on.
interface FakeThread {
  labels: Set<string>;
  date: number;
  messages: number;
}
class FakeGmail {
  threads = new Map<string, FakeThread>();
  log: [string, ...unknown[]][] = [];
  failedParts = new Set<string>();
  labels: { id: string; name: string; type: string }[] = [];
  answers: Record<string, unknown> = {
    saveDraft: 'draft-1',
    listDrafts: new Map([['m1', 'draft-1']]),
    updateDraft: 'draft-2',
    deleteDraft: undefined,
    getAttachment: 'YWJj',
    sendReply: undefined,
    sendForward: undefined,
  };
  historyIds = true;
  private holds = new Map<string, Deferred<void>[]>();
  private failures = new Map<string, { reason: unknown; times: number }>();

  add(id: string, date: number, ...labels: string[]) {
    this.threads.set(id, {
      labels: new Set(labels.length ? labels : ['INBOX']),
      date,
      messages: 1,
    });
  }
  // The next call of `method` waits until the returned function is called.
  hold(method: string): () => Promise<void> {
    const gate = deferred<void>();
    this.holds.set(method, [...(this.holds.get(method) ?? []), gate]);
    return async () => {
      gate.resolve();
      await flush();
    };
  }
  // The next `times` calls of `method` fail (Infinity: until `heal`).
  fail(method: string, reason: unknown, times = 1) {
    this.failures.set(method, { reason, times });
  }
  heal() {
    this.failures.clear();
  }
  calls(method: string) {
    return this.log.filter(([name]) => name === method).map(([, ...args]) => args);
  }

  private async enter(method: string, ...args: unknown[]) {
    this.log.push([method, ...args]);
    const gate = this.holds.get(method)?.shift();
    if (gate) await gate.promise;
    const failure = this.failures.get(method);
    if (failure) {
      if (--failure.times <= 0) this.failures.delete(method);
      throw failure.reason;
    }
  }
  private meta(id: string): GmailThread {
    const t = this.threads.get(id)!;
    const message = (n: number) => ({
      id: `${id}-m${n}`,
      threadId: id,
      internalDate: String(t.date),
      labelIds: [...t.labels],
      payload: {
        mimeType: 'text/plain',
        headers: [
          { name: 'Subject', value: `Subject ${id}` },
          { name: 'From', value: `${id}@example.com` },
        ],
      },
    });
    return { id, messages: Array.from({ length: t.messages }, (_, n) => message(n)) };
  }
  private modify(id: string, add: string[], remove: string[]) {
    const t = this.threads.get(id);
    if (!t) return;
    for (const label of add) t.labels.add(label);
    for (const label of remove) t.labels.delete(label);
  }

  client(): GmailClient {
    const client = {
      // Pages of `max` threads, newest first; a token is the offset of its page.
      listThreads: async (labelId: string, pageToken?: string, max = 100) => {
        const listed = [...this.threads.entries()]
          .filter(([, t]) => t.labels.has(labelId))
          .sort(([, a], [, b]) => b.date - a.date);
        const offset = Number(pageToken ?? 0);
        const page = listed.slice(offset, offset + max).map(([id, t]) => ({
          id,
          snippet: `snip ${id}`,
          historyId: this.historyIds
            ? `${t.date}/${t.messages}/${[...t.labels].sort().join()}`
            : undefined,
        }));
        await this.enter('listThreads', labelId, pageToken);
        const nextPageToken = offset + max < listed.length ? String(offset + max) : undefined;
        return { threads: page, nextPageToken };
      },
      batchGetThreadMetadata: async (ids: readonly string[]) => {
        await this.enter('batch', [...ids]);
        return new Map(
          ids
            .filter((id) => this.threads.has(id) && !this.failedParts.has(id))
            .map((id) => [id, this.meta(id)]),
        );
      },
      getThread: async (id: string) => {
        await this.enter('getThread', id);
        return this.meta(id);
      },
      searchThreads: async (q: string, max: number) => {
        await this.enter('searchThreads', q, max);
        return { threads: [...this.threads.keys()].map((id) => ({ id, snippet: '' })) };
      },
      getLabel: async (id: string) => {
        await this.enter('getLabel', id);
        const total = [...this.threads.values()].filter((t) => t.labels.has(id)).length;
        return { id, name: id, type: 'system', threadsTotal: total };
      },
      listLabels: async () => {
        await this.enter('listLabels');
        return this.labels;
      },
      getUserProfile: async () => {
        await this.enter('getUserProfile');
        return { email: 'me@example.com', name: 'Me' };
      },
      archiveThread: async (id: string) => {
        await this.enter('archiveThread', id);
        this.modify(id, [], ['INBOX']);
      },
      trashThread: async (id: string) => {
        await this.enter('trashThread', id);
        this.modify(id, ['TRASH'], ['INBOX']);
      },
      markAsRead: async (id: string) => void (await this.enter('markAsRead', id)),
      starThread: async (id: string) => void (await this.enter('starThread', id)),
      unstarThread: async (id: string) => void (await this.enter('unstarThread', id)),
      sendMessage: async (...args: unknown[]) => void (await this.enter('sendMessage', ...args)),
      // The calls the mailbox only hands on: each logs its arguments and answers `answers[name]`.
      ...Object.fromEntries(
        Object.keys(this.answers).map((name) => [
          name,
          async (...args: unknown[]) => {
            await this.enter(name, ...args);
            return this.answers[name];
          },
        ]),
      ),
      renameLabel: async (id: string, name: string) => {
        await this.enter('renameLabel', id, name);
        this.labels = this.labels.map((label) => (label.id === id ? { ...label, name } : label));
        return this.labels.find((label) => label.id === id);
      },
      deleteLabel: async (id: string) => {
        await this.enter('deleteLabel', id);
        this.labels = this.labels.filter((label) => label.id !== id);
      },
    };
    return client as unknown as GmailClient;
  }
}

const flush = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};
const advance = async (ms: number) => {
  await vi.advanceTimersByTimeAsync(ms);
  await flush();
};

let gmail: FakeGmail;
let store: MailboxStore;
let visibility: Visibility;
let visibilityChanged: () => void;
const eventHandlers = new Map<string, ((payload: unknown) => void)[]>();
let mutationHandler: ((m: MailboxMutation) => void) | null;
const core = {
  setReminder: vi.fn<(a: string, t: string, w: number, s: string) => Promise<void>>(),
  removeReminder: vi.fn<(t: string) => Promise<void>>(),
  startReminderChecker: vi.fn<() => Promise<void>>(),
  onLogout: vi.fn(),
  notify: vi.fn<(text: string, retry?: () => void) => void>(),
};

// `firstPageAhead`: the first page is asked for before the start, as the frame does.
function start({ firstPageAhead = false } = {}) {
  store = createMailbox({
    accountId: 'acc',
    createClient: () => gmail.client(),
    ...core,
    listen: async <T>(event: string, handler: (payload: T) => void) => {
      const list = eventHandlers.get(event) ?? [];
      const own = handler as (payload: unknown) => void;
      eventHandlers.set(event, [...list, own]);
      return () =>
        eventHandlers.set(
          event,
          (eventHandlers.get(event) ?? []).filter((h) => h !== own),
        );
    },
    onMailboxMutation: (handler) => {
      mutationHandler = handler;
      return () => void (mutationHandler = null);
    },
    visibility: {
      get: () => visibility,
      subscribe: (cb) => {
        visibilityChanged = cb;
        return () => void (visibilityChanged = () => {});
      },
    },
  });
  if (firstPageAhead) store.loadFirstPage();
  store.start();
  return store;
}
const ids = () => store.getState().threads.map((row) => row.id);
const op = () => store.operations;

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  gmail = new FakeGmail();
  visibility = 'visible';
  eventHandlers.clear();
  mutationHandler = null;
  for (const fn of Object.values(core)) fn.mockReset();
  core.setReminder.mockResolvedValue(undefined);
  core.removeReminder.mockResolvedValue(undefined);
  core.startReminderChecker.mockResolvedValue(undefined);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  store.dispose();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

async function started(...threads: [string, number][]) {
  for (const [id, date] of threads) gmail.add(id, date);
  start();
  await flush();
}

describe('loading a label', () => {
  it('shows a label seen before at once, then keeps the rows that did not change', async () => {
    gmail.add('s1', 50, 'STARRED');
    await started(['a', 300], ['b', 200]);
    expect(ids()).toEqual(['a', 'b']);
    const rowA = store.getState().threads[0];
    op().setActiveLabel('STARRED');
    await flush();
    expect(ids()).toEqual(['s1']);
    const release = gmail.hold('listThreads');
    op().setActiveLabel('INBOX');
    expect(store.getState()).toMatchObject({ loading: false, error: null });
    expect(store.getState().threads[0]).toBe(rowA);
    await release();
    expect(store.getState().threads[0]).toBe(rowA);
  });

  it.each([
    [
      'a page error with nothing cached',
      new Error('Gmail API error (500)'),
      'Gmail API error (500)',
    ],
    ['a failed command with nothing cached', 'core said no', 'Failed to fetch'],
    ['no answer in time', new GmailTimeoutError(30_000), "Can't reach Gmail (no answer in 30 s)."],
    [
      'a refusal',
      new GmailHttpError('Gmail API error: 403 ', 403, null),
      'Gmail refused the list (HTTP 403).',
    ],
  ])('%s shows its message', async (_what, reason, shown) => {
    gmail.fail('listThreads', reason);
    await started(['a', 1]);
    expect(store.getState()).toMatchObject({ error: shown, loading: false, threads: [] });
  });

  it('lists the first page asked for ahead of the start once, and again after a restart', async () => {
    gmail.add('a', 2);
    gmail.add('b', 1);
    const release = gmail.hold('listThreads');
    start({ firstPageAhead: true });
    expect(gmail.calls('listThreads')).toHaveLength(1);
    expect(store.getState()).toMatchObject({ loading: true, threads: [] });
    await release();
    expect(ids()).toEqual(['a', 'b']);
    expect(gmail.calls('listThreads')).toHaveLength(1);
    store.dispose();
    store.start();
    await flush();
    expect(gmail.calls('listThreads')).toHaveLength(2);
    expect(ids()).toEqual(['a', 'b']);
  });

  it('a poll that lists the label takes the place of a first load that failed', async () => {
    gmail.fail('listThreads', new GmailTimeoutError(30_000));
    await started(['a', 1]);
    expect(store.getState().error).not.toBeNull();
    await advance(visiblePollMs);
    expect(store.getState().error).not.toBeNull();
    await advance(visiblePollMs);
    expect(store.getState()).toMatchObject({ error: null, loading: false });
    expect(ids()).toEqual(['a']);
  });

  it('a failure with a cached list on screen leaves no error', async () => {
    await started(['a', 1]);
    op().setActiveLabel('SENT');
    await flush();
    gmail.fail('listThreads', new Error('offline'));
    op().setActiveLabel('INBOX');
    await flush();
    expect(store.getState()).toMatchObject({ error: null, loading: false });
    expect(ids()).toEqual(['a']);
  });

  it('keeps the row last shown for a thread the batch could not read; an unknown one is left out', async () => {
    await started(['y', 200]);
    gmail.add('z', 100);
    gmail.failedParts = new Set(['y', 'z']);
    await advance(visiblePollMs);
    expect(ids()).toEqual(['y']);
    await op().fetchThreads();
    expect(ids()).toEqual(['y']);
  });

  it('tells no one of a poll that found the inbox as it was', async () => {
    await started(['a', 100], ['b', 200]);
    await advance(visiblePollMs);
    let told = 0;
    store.subscribe(() => told++);
    await advance(visiblePollMs);
    expect(told).toBe(0);
    gmail.add('c', 300);
    await advance(visiblePollMs);
    expect(told).toBeGreaterThan(0);
    expect(ids()).toEqual(['c', 'b', 'a']);
  });

  it('keeps the most recently read whole threads, up to its limit', async () => {
    const names = Array.from({ length: threadCacheLimit + 1 }, (_, i) => `t${i}`);
    await started(...names.map((id, i): [string, number] => [id, i + 1]));
    for (const id of names.slice(0, threadCacheLimit)) await op().getThread(id);
    await op().getThread('t0'); // read again: now the most recent
    await op().getThread(names[threadCacheLimit]);
    expect(op().getCachedThread('t0')).toBeDefined();
    expect(op().getCachedThread('t1')).toBeUndefined();
    expect(op().getCachedThread(names[threadCacheLimit])).toBeDefined();
    expect(gmail.calls('getThread')).toHaveLength(threadCacheLimit + 1);
  });

  it('drops a cached whole thread once a list shows it moved on', async () => {
    await started(['x', 100]);
    await op().getThread('x');
    await op().getThread('x');
    expect(gmail.calls('getThread')).toHaveLength(1);
    gmail.threads.get('x')!.date = 500;
    gmail.threads.get('x')!.messages = 2;
    await advance(visiblePollMs);
    expect(op().getCachedThread('x')).toBeUndefined();
    await op().getThread('x');
    expect(gmail.calls('getThread')).toHaveLength(2);
  });

  it('an unchanged poll keeps the very same list', async () => {
    await started(['a', 2], ['b', 1]);
    const before = store.getState().threads;
    const listener = vi.fn();
    store.subscribe(listener);
    await advance(visiblePollMs);
    expect(store.getState().threads).toBe(before);
  });

  it('appends the next page with its token, and an empty page ends paging', async () => {
    await started(['a', 2]);
    // The fake answers one page; the test gives it a token by hand.
    const client = gmail.client();
    const listThreads = client.listThreads.bind(client);
    let page = 0;
    gmail.client = () =>
      ({
        ...client,
        listThreads: async (label: string, token?: string) => {
          const answer = await listThreads(label, token);
          page += 1;
          if (token === 'p2') return { threads: [{ id: 'b', snippet: '' }] };
          return { ...answer, nextPageToken: page < 5 ? 'p2' : undefined };
        },
      }) as GmailClient;
    gmail.add('b', 1, 'SENT');
    await op().fetchThreads();
    await op().fetchMore();
    expect(gmail.calls('listThreads').at(-1)).toEqual(['INBOX', 'p2']);
    expect(ids()).toEqual(['a', 'b']);
    expect(store.getState().loadingMore).toBe(false);
  });
});

describe('polls read only the threads that changed', () => {
  const row = (id: string) => store.getState().threads.find((r) => r.id === id)!;
  const reads = () => gmail.calls('batch').map(([asked]) => asked);

  it('an unchanged inbox costs one list and no metadata per poll', async () => {
    await started(['a', 3], ['b', 2], ['c', 1]);
    expect(reads()).toEqual([['a', 'b', 'c']]);
    const lists = gmail.calls('listThreads').length;
    const before = store.getState().threads;
    await advance(3 * visiblePollMs);
    expect(gmail.calls('listThreads')).toHaveLength(lists + 3);
    expect(reads()).toHaveLength(1);
    expect(store.getState().threads).toBe(before);
  });

  it.each<[string, (t: FakeThread) => void, object]>([
    ['read elsewhere', (t) => t.labels.delete('UNREAD'), { unread: false }],
    ['starred elsewhere', (t) => t.labels.add('STARRED'), { starred: true }],
    ['a new message', (t) => ((t.date = 500), (t.messages = 2)), { date: new Date(500) }],
  ])('%s: the poll reads that thread alone, once', async (_what, change, shown) => {
    gmail.add('b', 2, 'INBOX', 'UNREAD');
    await started(['a', 3], ['c', 1]);
    const [rowA, rowC] = [row('a'), row('c')];
    change(gmail.threads.get('b')!);
    await advance(visiblePollMs);
    expect(reads().slice(1)).toEqual([['b']]);
    expect(row('b')).toMatchObject(shown);
    expect(row('a')).toBe(rowA);
    expect(row('c')).toBe(rowC);
    await advance(visiblePollMs);
    expect(reads()).toHaveLength(2);
  });

  it('a new thread is read and listed; one that left is not read and goes at the next load', async () => {
    await started(['a', 3], ['b', 2], ['c', 1]);
    gmail.add('n', 4);
    gmail.threads.get('b')!.labels.delete('INBOX');
    await advance(visiblePollMs);
    expect(reads().slice(1)).toEqual([['n']]);
    // A silent refresh keeps rows the first page no longer lists; a load of the label drops them.
    expect(ids()).toEqual(['n', 'a', 'b', 'c']);
    await op().fetchThreads();
    expect(ids()).toEqual(['n', 'a', 'c']);
    await advance(visiblePollMs);
    expect(reads()).toHaveLength(3);
  });

  it.each<[string, (id: string) => void, string, object]>([
    ['a read', (id) => op().markAsRead(id), 'markAsRead', { unread: true }],
    ['a star', (id) => op().toggleStar(id), 'starThread', { starred: false }],
  ])('%s that Gmail refused is read again by the next poll', async (_what, act, method, shown) => {
    gmail.add('u', 2, 'INBOX', 'UNREAD');
    await started(['a', 1]);
    gmail.fail(method, new Error('Gmail API error (500)'));
    act('u');
    await flush();
    expect(row('u')).not.toMatchObject(shown);
    await advance(visiblePollMs);
    expect(reads().slice(1)).toEqual([['u']]);
    expect(row('u')).toMatchObject(shown);
  });

  it('a list without historyIds reads every thread each poll', async () => {
    gmail.historyIds = false;
    await started(['a', 2], ['b', 1]);
    await advance(visiblePollMs);
    expect(reads()).toEqual([
      ['a', 'b'],
      ['a', 'b'],
    ]);
  });
});

describe("a poll puts the list in Gmail's order", () => {
  it('a new message in a listed thread moves it to the top; the others keep their rows', async () => {
    await started(['a', 300], ['b', 200], ['c', 100]);
    const [rowA, rowB] = store.getState().threads;
    Object.assign(gmail.threads.get('c')!, { date: 400, messages: 2 });
    await advance(visiblePollMs);
    expect(ids()).toEqual(['c', 'a', 'b']);
    expect(store.getState().threads[1]).toBe(rowA);
    expect(store.getState().threads[2]).toBe(rowB);
  });

  const addThreads = (count: number, from: number, label = 'INBOX') => {
    for (let i = 0; i < count; i += 1) gmail.add(`n${from + i}`, from + i, label);
  };
  it.each<[string, string | null, number, () => Promise<void>]>([
    [
      'a list of one page that a poll finds grown past it',
      '60',
      72,
      async () => {
        await started(['old1', 2], ['old2', 1]);
        addThreads(70, 100);
        await advance(visiblePollMs);
        expect(ids()).toHaveLength(62);
      },
    ],
    [
      'a list that holds a token of its own',
      '120',
      130,
      async () => {
        addThreads(130, 100);
        await started();
        await op().fetchMore();
        await advance(visiblePollMs);
        expect(ids()).toHaveLength(120);
      },
    ],
    [
      'a poll of a label no longer shown',
      null,
      1,
      async () => {
        await started(['old1', 2]);
        addThreads(70, 100);
        gmail.add('s1', 5, 'STARRED');
        const release = gmail.hold('listThreads');
        await advance(visiblePollMs);
        op().setActiveLabel('STARRED');
        await flush();
        await release();
      },
    ],
  ])('%s: the next page asked for is %s', async (_what, token, rows, arrange) => {
    await arrange();
    const asked = gmail.calls('listThreads').length;
    await op().fetchMore();
    const label = store.getState().activeLabel;
    expect(gmail.calls('listThreads').slice(asked)).toEqual(token ? [[label, token]] : []);
    expect(ids()).toHaveLength(rows);
  });
});

describe('optimistic removal', () => {
  it('keeps an archived thread hidden from a poll that listed it before the change ended', async () => {
    await started(['x', 300], ['y', 200]);
    const releaseList = gmail.hold('listThreads');
    await advance(visiblePollMs); // the poll's list is in flight and still holds x
    op().archiveThread('x');
    expect(ids()).toEqual(['y']);
    await flush(); // Gmail has archived x
    await releaseList();
    expect(ids()).toEqual(['y']);
    await advance(visiblePollMs);
    expect(ids()).toEqual(['y']);
    expect(gmail.calls('archiveThread')).toEqual([['x']]);
  });

  it('a failed archive brings the thread back with the next refresh', async () => {
    await started(['x', 300], ['y', 200]);
    gmail.fail('archiveThread', new Error('Gmail API error (500)'));
    op().archiveThread('x');
    expect(ids()).toEqual(['y']);
    await advance(refreshDebounceMs);
    expect(ids()).toEqual(['x', 'y']);
  });

  it.each([
    ['INBOX', ['y'], 1],
    ['Label_1', ['x', 'y'], 2],
    ['STARRED', ['x', 'y'], 2],
  ])(
    'an archive in %s leaves %j listed, after the change and after the next poll',
    async (label, listed, count) => {
      gmail.add('x', 300, 'INBOX', 'Label_1', 'STARRED');
      gmail.add('y', 200, 'INBOX', 'Label_1', 'STARRED');
      await started();
      op().setActiveLabel(label);
      await flush();
      const rowX = store.getState().threads[0];
      op().archiveThread('x');
      expect(ids()).toEqual(listed);
      expect(store.getState().inboxCount).toBe(count);
      await advance(visiblePollMs);
      expect(ids()).toEqual(listed);
      expect(gmail.calls('archiveThread')).toEqual([['x']]);
      expect(gmail.threads.get('x')!.labels).not.toContain('INBOX');
      if (label !== 'INBOX') expect(store.getState().threads[0]).toBe(rowX);
    },
  );

  it('lowers the inbox count only in the inbox; archives within a second share one refresh', async () => {
    await started(['a', 3], ['b', 2], ['c', 1]);
    expect(store.getState().inboxCount).toBe(3);
    const listsBefore = gmail.calls('listThreads').length;
    op().archiveThread('a');
    await advance(500);
    op().archiveThread('b');
    expect(store.getState().inboxCount).toBe(1);
    await advance(refreshDebounceMs - 1);
    expect(gmail.calls('listThreads')).toHaveLength(listsBefore);
    await advance(1);
    expect(gmail.calls('listThreads')).toHaveLength(listsBefore + 1);
    gmail.add('s', 9, 'STARRED');
    op().setActiveLabel('STARRED');
    await flush();
    op().trashThread('s');
    expect(store.getState().inboxCount).toBe(1);
  });

  it('a refresh asked for while one runs gets exactly one more run; a poll tick none', async () => {
    await started(['a', 1]);
    const release = gmail.hold('listThreads');
    await advance(visiblePollMs); // a poll's refresh runs
    const running = gmail.calls('listThreads').length;
    op().archiveThread('a');
    op().trashThread('missing');
    await advance(refreshDebounceMs); // the scheduled refresh finds one running
    await advance(visiblePollMs - refreshDebounceMs - 1); // no tick yet
    expect(gmail.calls('listThreads')).toHaveLength(running);
    await release();
    await flush();
    expect(gmail.calls('listThreads')).toHaveLength(running + 1);
    await flush();
    expect(gmail.calls('listThreads')).toHaveLength(running + 1);
  });
});

describe('remindThread', () => {
  it.each([
    [true, true, ['set_reminder', 'archive'], 'resolves', []],
    [false, true, ['set_reminder'], 'rejects', ['r']],
    [true, false, ['set_reminder', 'archive', 'remove_reminder'], 'rejects', ['r']],
  ])(
    'reminder stored %s, archive %s: %j',
    async (reminderOk, archiveOk, order, outcome, rowsAfter) => {
      await started(['r', 1]);
      const calls: string[] = [];
      core.setReminder.mockImplementation(async () => {
        calls.push('set_reminder');
        if (!reminderOk) throw 'Invalid thread id.';
      });
      core.removeReminder.mockImplementation(async () => void calls.push('remove_reminder'));
      const client = gmail.client();
      gmail.client = () =>
        ({
          ...client,
          archiveThread: async (id: string) => {
            calls.push('archive');
            if (!archiveOk) throw new Error('Gmail API error (500)');
            await client.archiveThread(id);
          },
        }) as GmailClient;
      const done = op().remindThread('r', 5_000_000, 'Subject r');
      expect(ids()).toEqual([]);
      expect(store.getState().inboxCount).toBe(0);
      const settled = await done.then(
        () => 'resolves',
        () => 'rejects',
      );
      expect(settled).toBe(outcome);
      expect(calls).toEqual(order);
      if (reminderOk)
        expect(core.setReminder).toHaveBeenCalledWith('acc', 'r', 5_000_000, 'Subject r');
      await advance(refreshDebounceMs);
      expect(ids()).toEqual(rowsAfter);
      expect(store.getState().inboxCount).toBe(rowsAfter.length);
    },
  );
});

describe('tokens', () => {
  it('a token the core cannot give signs out once; a passing failure never does', async () => {
    const signedOut = coreFailure('Not authenticated', 'signed_out');
    gmail.fail('listThreads', signedOut);
    gmail.fail('listLabels', signedOut);
    await started(['a', 1]);
    expect(core.onLogout).toHaveBeenCalledTimes(1);
    expect(core.onLogout).toHaveBeenCalledWith(signedOut);
  });

  it('a keyring that cannot be read never signs out; it is shown until a token comes again', async () => {
    await started(['a', 1]);
    expect(store.getState().keyringUnavailable).toBe(false);
    const locked = coreFailure('The credential store is locked', 'keyring_unavailable');
    gmail.fail('listThreads', locked);
    gmail.fail('listLabels', locked);
    await advance(visiblePollMs);
    expect(store.getState().keyringUnavailable).toBe(true);
    expect(ids()).toEqual(['a']);
    await op().fetchThreads();
    expect(store.getState().keyringUnavailable).toBe(false);
    expect(core.onLogout).not.toHaveBeenCalled();
  });

  it('a timed-out refresh in a poll changes nothing; in a send it rejects with it', async () => {
    await started(['a', 1]);
    const before = store.getState();
    const timedOut = coreFailure('Refresh request failed: timeout', 'renewal_failing');
    gmail.fail('listThreads', timedOut);
    await advance(visiblePollMs);
    expect(store.getState().threads).toBe(before.threads);
    gmail.fail('sendMessage', timedOut);
    await expect(
      op().sendMessage({ to: 'a@b.c', subject: 's', html: '<p>x</p>', text: 'x' }),
    ).rejects.toBe(timedOut);
    expect(core.onLogout).not.toHaveBeenCalled();
  });
});

describe('operations handed to Gmail', () => {
  const message = { to: 'a@b.c', subject: 's', html: '<p>x</p>', text: 'x' };
  it.each<[string, (ops: MailboxStore['operations']) => Promise<unknown>, string, unknown[]]>([
    ['saveDraft', (ops) => ops.saveDraft(message), 'saveDraft', [message]],
    ['listDrafts', (ops) => ops.listDrafts(), 'listDrafts', []],
    [
      'updateDraft',
      (ops) => ops.updateDraft('draft-1', message),
      'updateDraft',
      ['draft-1', message],
    ],
    ['deleteDraft', (ops) => ops.deleteDraft('draft-1'), 'deleteDraft', ['draft-1']],
    [
      'downloadAttachment',
      (ops) => ops.downloadAttachment('m1', 'a1'),
      'getAttachment',
      ['m1', 'a1'],
    ],
    ['sendReply', (ops) => ops.sendReply('t', message), 'sendReply', ['t', message]],
    ['sendForward', (ops) => ops.sendForward(message), 'sendForward', [message]],
  ])('%s calls %s once with its arguments and answers its answer', async (_, run, method, args) => {
    await started(['t', 1]);
    expect(await run(op())).toEqual(gmail.answers[method]);
    expect(gmail.calls(method)).toEqual([args]);
  });

  it('lookForEarlierSend asks Sent for the message id', async () => {
    // The watch reads the page's configuration, which this environment has no window for.
    vi.stubGlobal('window', {});
    await started(['t', 1]);
    expect(await op().lookForEarlierSend('<m1@x>', Date.now())).toBe(true);
    expect(gmail.calls('searchThreads')).toEqual([['rfc822msgid:<m1@x> in:sent', 1]]);
    vi.unstubAllGlobals();
  });

  it('renameLabel renames the row; deleteLabel drops it and leaves the label for the inbox', async () => {
    gmail.labels = [
      { id: 'L1', name: 'Bills', type: 'user' },
      { id: 'L2', name: 'Trips', type: 'user' },
    ];
    await started(['t', 1]);
    await op().renameLabel('L1', 'Receipts');
    expect(store.getState().labels.map(({ name }) => name)).toEqual(['Receipts', 'Trips']);
    op().setActiveLabel('L2');
    await op().deleteLabel('L2');
    expect(store.getState().labels.map(({ id }) => id)).toEqual(['L1']);
    expect(store.getState().activeLabel).toBe('INBOX');
  });

  it('prefetchThread reads a thread once into the cache', async () => {
    await started(['t', 1]);
    op().prefetchThread('t');
    op().prefetchThread('t');
    await flush();
    op().prefetchThread('t');
    expect(gmail.calls('getThread')).toEqual([['t']]);
    expect(op().getCachedThread('t')?.id).toBe('t');
  });
});

describe('the operations under test', () => {
  it('every operation of the mailbox is run by a test of this file', () => {
    const source = readFileSync(fileURLToPath(import.meta.url), 'utf8');
    const names = Object.keys(start().operations);
    expect(names.length).toBeGreaterThan(20);
    expect(
      names.filter((name) => !source.includes(`.${name}(`)),
      'operations no test here runs',
    ).toEqual([]);
  });
});

describe('findLatestThreadFromSender', () => {
  it.each([
    ['  ', null],
    ['a@b.com OR label:x', null],
    ['"x" <a@b.com>', null],
    [' x@y.z ', 'from:"x@y.z"'],
  ])('%j searches %j', async (address, query) => {
    await started(['t', 1]);
    const found = await op().findLatestThreadFromSender(address);
    expect(gmail.calls('searchThreads').map(([q]) => q)).toEqual(query ? [query] : []);
    expect(found?.id ?? null).toBe(query ? 't' : null);
  });
});

describe('agent changes', () => {
  it('an archive told twice lowers the count once and survives a poll for the grace period', async () => {
    await started(['x', 2], ['y', 1]);
    mutationHandler!({ kind: 'archiveThread', threadId: 'x' });
    mutationHandler!({ kind: 'archiveThread', threadId: 'x' });
    expect(ids()).toEqual(['y']);
    expect(store.getState().inboxCount).toBe(1);
    // Gmail has not caught up yet: the refresh still lists x.
    await advance(agentGraceMs - 1);
    expect(gmail.calls('listThreads').length).toBeGreaterThan(1);
    expect(ids()).toEqual(['y']);
    expect(gmail.calls('archiveThread')).toEqual([]);
    await advance(1 + refreshDebounceMs);
    expect(ids()).toEqual(['x', 'y']);
  });

  it('a read marks the row read without a Gmail change', async () => {
    gmail.add('u', 1, 'INBOX', 'UNREAD');
    start();
    await flush();
    expect(store.getState().threads[0].unread).toBe(true);
    mutationHandler!({ kind: 'markThreadRead', threadId: 'u' });
    expect(store.getState().threads[0].unread).toBe(false);
    expect(gmail.calls('markAsRead')).toEqual([]);
  });
});

describe('each effect of an agent tool', () => {
  // Keyed by the effect kinds, so a new kind fails the type check until it has its row here.
  const effects = {
    archiveThread: { listed: ['y'], xUnread: undefined, inboxCount: 1 },
    trashThread: { listed: ['y'], xUnread: undefined, inboxCount: 1 },
    markThreadRead: { listed: ['x', 'y'], xUnread: false, inboxCount: 2 },
  } satisfies Record<
    MailboxMutation['kind'],
    { listed: string[]; xUnread: boolean | undefined; inboxCount: number }
  >;

  it.each(Object.entries(effects))(
    '%s changes the list as that tool changed Gmail, and asks Gmail for nothing',
    async (kind, want) => {
      gmail.add('x', 2, 'INBOX', 'UNREAD');
      gmail.add('y', 1, 'INBOX');
      start();
      await flush();
      const asked = gmail.log.length;
      mutationHandler!({ kind: kind as MailboxMutation['kind'], threadId: 'x' });
      const x = store.getState().threads.find((row) => row.id === 'x');
      expect([ids(), x?.unread, store.getState().inboxCount]).toEqual([
        want.listed,
        want.xUnread,
        want.inboxCount,
      ]);
      expect(gmail.log.slice(asked)).toEqual([]);
    },
  );
});

describe('read and star', () => {
  it('star flips at once and asks Gmail; a thread not in the list is left alone', async () => {
    await started(['a', 1]);
    op().toggleStar('a');
    expect(store.getState().threads[0].starred).toBe(true);
    op().toggleStar('a');
    op().toggleStar('elsewhere');
    await flush();
    expect(gmail.log.filter(([m]) => m.endsWith('starThread'))).toEqual([
      ['starThread', 'a'],
      ['unstarThread', 'a'],
    ]);
  });
});

describe('polling, reminders and disposal', () => {
  it('polls every 15 s while visible, every 60 s hidden, and at once when shown again', async () => {
    await started(['a', 1]);
    const lists = () => gmail.calls('listThreads').length;
    const base = lists();
    await advance(visiblePollMs);
    expect(lists()).toBe(base + 1);
    visibility = 'hidden';
    visibilityChanged();
    await advance(hiddenPollMs - 1);
    expect(lists()).toBe(base + 1);
    await advance(1);
    expect(lists()).toBe(base + 2);
    visibility = 'visible';
    visibilityChanged();
    await flush();
    expect(lists()).toBe(base + 3);
    expect(gmail.calls('listLabels')).toHaveLength(2);
  });

  it('refreshes on its own account reminder only, and disposal leaves no timer or listener', async () => {
    await started(['a', 1]);
    expect(core.startReminderChecker).toHaveBeenCalledOnce();
    const fire = (accountId: string) =>
      eventHandlers.get('reminder-fired')!.forEach((h) => h({ accountId, threadId: 'a' }));
    const base = gmail.calls('listThreads').length;
    fire('other');
    await flush();
    expect(gmail.calls('listThreads')).toHaveLength(base);
    fire('acc');
    await flush();
    expect(gmail.calls('listThreads')).toHaveLength(base + 1);
    mutationHandler!({ kind: 'trashThread', threadId: 'a' });
    op().archiveThread('a');
    store.dispose();
    expect(vi.getTimerCount()).toBe(0);
    expect(eventHandlers.get('reminder-fired')).toEqual([]);
    expect(eventHandlers.get('reminders-unreadable')).toEqual([]);
    expect(mutationHandler).toBeNull();
  });

  it('listens for a damaged reminders file before the checker starts, and says how many were lost', async () => {
    core.startReminderChecker.mockImplementation(async () => {
      expect(eventHandlers.get('reminders-unreadable')).toHaveLength(1);
    });
    await started(['a', 1]);
    expect(core.startReminderChecker).toHaveBeenCalledOnce();
    const damaged = (count: number) =>
      eventHandlers.get('reminders-unreadable')!.forEach((h) => h({ count }));
    damaged(1);
    damaged(3);
    expect(core.notify.mock.calls).toEqual([
      ['1 reminder could not be read: the reminders file was damaged.'],
      ['3 reminders could not be read: the reminders file was damaged.'],
    ]);
  });
});

const refusedWith = (status: number, retryAfterMs: number | null = null) =>
  new GmailHttpError(`Gmail API error: ${status} Error`, status, retryAfterMs);
const offline = () => new TypeError('Load failed');

describe('a change Gmail refuses is said, with Retry', () => {
  it.each<[string, (id: string) => void, string, unknown, string]>([
    [
      'archive',
      (id) => op().archiveThread(id),
      'archiveThread',
      refusedWith(500),
      'Couldn\'t archive "Subject u": Gmail refused it (HTTP 500)',
    ],
    [
      'trash',
      (id) => op().trashThread(id),
      'trashThread',
      refusedWith(403),
      'Couldn\'t move "Subject u" to the trash: Gmail refused it (HTTP 403)',
    ],
    [
      'star',
      (id) => op().toggleStar(id),
      'starThread',
      refusedWith(500),
      'Couldn\'t star "Subject u": Gmail refused it (HTTP 500)',
    ],
    [
      'mark read',
      (id) => op().markAsRead(id),
      'markAsRead',
      offline(),
      'Couldn\'t mark "Subject u" as read: couldn\'t reach Gmail',
    ],
    [
      'archive in a label, which keeps the row',
      (id) => (op().setActiveLabel('STARRED'), op().archiveThread(id)),
      'archiveThread',
      refusedWith(500),
      'Couldn\'t archive "Subject u": Gmail refused it (HTTP 500)',
    ],
    [
      'archive offline',
      (id) => op().archiveThread(id),
      'archiveThread',
      offline(),
      'Couldn\'t archive "Subject u": couldn\'t reach Gmail',
    ],
    [
      'archive without a token',
      (id) => op().archiveThread(id),
      'archiveThread',
      coreFailure('Refresh request failed: connection reset', 'renewal_failing'),
      'Couldn\'t archive "Subject u": sign-in renewal is failing',
    ],
  ])('%s', async (_what, act, method, reason, text) => {
    gmail.add('u', 2, 'INBOX', 'UNREAD');
    await started(['a', 1]);
    gmail.fail(method, reason);
    act('u');
    await flush();
    expect(core.notify).toHaveBeenCalledOnce();
    const [said, retry] = core.notify.mock.calls[0];
    expect(said).toBe(text);
    // Retry asks Gmail for the same change once more, and this time it holds.
    retry!();
    await flush();
    expect(gmail.calls(method)).toEqual([['u'], ['u']]);
    expect(core.notify).toHaveBeenCalledOnce();
  });

  it('a refused star asks for the star again on Retry, though the row shows it starred', async () => {
    gmail.add('u', 2);
    await started();
    gmail.fail('starThread', refusedWith(500));
    op().toggleStar('u');
    await flush();
    expect(store.getState().threads[0].starred).toBe(true);
    core.notify.mock.calls[0][1]!();
    await flush();
    expect(gmail.log.filter(([m]) => m.endsWith('starThread'))).toEqual([
      ['starThread', 'u'],
      ['starThread', 'u'],
    ]);
  });

  // Gmail out of reach answers no refresh either: the row and the count come back at once.
  it.each([
    ['an archive', 'Gmail out of reach', 'archiveThread', offline()],
    ['a trash', 'Gmail out of reach', 'trashThread', offline()],
    ['an archive', 'Gmail refusing', 'archiveThread', refusedWith(500)],
    [
      'a trash',
      'no token',
      'trashThread',
      coreFailure('Refresh request failed: connection reset', 'renewal_failing'),
    ],
  ] as const)(
    '%s that fails (%s) puts the row back in its place and the count with it',
    async (_action, cause, method, reason) => {
      await started(['a', 3], ['b', 2], ['c', 1]);
      expect(store.getState().inboxCount).toBe(3);
      if (cause === 'Gmail out of reach')
        for (const other of ['listThreads', 'getLabel']) gmail.fail(other, reason, Infinity);
      gmail.fail(method, reason);
      op()[method]('b');
      expect([ids(), store.getState().inboxCount]).toEqual([['a', 'c'], 2]);
      await flush();
      expect([ids(), store.getState().inboxCount]).toEqual([['a', 'b', 'c'], 3]);
      expect(core.notify).toHaveBeenCalledOnce();
      await advance(refreshDebounceMs);
      expect([ids(), store.getState().inboxCount]).toEqual([['a', 'b', 'c'], 3]);
    },
  );

  it('a row put back finds its place among rows that changed meanwhile, and keeps a count Gmail gave since', async () => {
    await started(['a', 3], ['b', 2], ['c', 1]);
    const releaseArchive = gmail.hold('archiveThread');
    gmail.fail('archiveThread', refusedWith(500));
    op().archiveThread('b');
    op().trashThread('a');
    await advance(refreshDebounceMs); // a refresh without b (still hidden) and Gmail's count
    expect([ids(), store.getState().inboxCount]).toEqual([['c'], 2]);
    await releaseArchive();
    expect([ids(), store.getState().inboxCount]).toEqual([['b', 'c'], 2]);
  });

  it('says nothing once the mailbox is gone', async () => {
    await started(['a', 1]);
    const release = gmail.hold('archiveThread');
    gmail.fail('archiveThread', refusedWith(500));
    op().archiveThread('a');
    store.dispose();
    await release();
    expect(core.notify).not.toHaveBeenCalled();
  });
});

describe('while Gmail is out of reach or refusing', () => {
  const lists = () => gmail.calls('listThreads').length;
  const trouble = () => store.getState().trouble;

  it.each<[string, unknown, string]>([
    ['offline', offline(), "Can't reach Gmail, retrying"],
    ['a 5xx storm', refusedWith(503), 'Gmail is refusing requests (503), retrying'],
    ['a 429', refusedWith(429), 'Gmail is refusing requests (429), retrying'],
    [
      'a failing token renewal',
      coreFailure('Token refresh failed: {"error":"server_error"}', 'renewal_failing'),
      "Can't reach Gmail: sign-in renewal is failing, retrying",
    ],
  ])(
    '%s: says so, polls ever less often up to the cap, and catches up at once',
    async (_w, reason, text) => {
      await started(['a', 1]);
      expect(trouble()).toBeNull();
      gmail.fail('listThreads', reason, Infinity);
      gmail.fail('getLabel', reason, Infinity);
      await advance(visiblePollMs);
      expect(trouble()).toBe(text);
      // Each wait doubles: 30 s, 60 s, 120 s, 240 s, then the cap.
      const gaps: number[] = [];
      for (let i = 0; i < 6; i += 1) {
        const before = lists();
        let waited = 0;
        while (lists() === before && waited <= troublePollCapMs) {
          await advance(1_000);
          waited += 1_000;
        }
        gaps.push(waited);
      }
      expect(gaps).toEqual([30_000, 60_000, 120_000, 240_000, troublePollCapMs, troublePollCapMs]);
      // Gmail answers something else (the user opened a thread): the line goes and the list is
      // asked for at once, not at the end of the long wait.
      gmail.heal();
      const before = lists();
      gmail.add('n', 5);
      await op().getThread('a');
      await flush();
      expect(trouble()).toBeNull();
      expect(lists()).toBe(before + 1);
      expect(ids()).toEqual(['n', 'a']);
      await advance(visiblePollMs);
      expect(lists()).toBe(before + 2);
    },
  );

  it.each<[string, number, number]>([
    ['a Retry-After longer than the back-off holds the next poll', 90_000, 90_000],
    ['a Retry-After shorter than the back-off leaves the back-off', 5_000, 30_000],
    ['a Retry-After past its cap is cut to the cap', 10 * retryAfterCapMs, retryAfterCapMs],
  ])('%s', async (_what, askedMs, waitMs) => {
    await started(['a', 1]);
    gmail.fail('listThreads', refusedWith(429, askedMs));
    await advance(visiblePollMs);
    const before = lists();
    await advance(waitMs - 1_000);
    expect(lists()).toBe(before);
    await advance(1_000);
    expect(lists()).toBe(before + 1);
    expect(trouble()).toBeNull();
  });

  it('another call answering during a Retry-After clears the line, and the catch-up waits for it', async () => {
    await started(['a', 1]);
    gmail.fail('listThreads', refusedWith(429, 60_000), Infinity);
    await advance(visiblePollMs);
    expect(trouble()).not.toBeNull();
    const before = lists();
    await op().getThread('a');
    await flush();
    expect(trouble()).toBeNull();
    await advance(60_000 - 1_000);
    expect(lists()).toBe(before);
    gmail.heal();
    await advance(1_000);
    expect(lists()).toBe(before + 1);
  });

  // The real client on a fetch whose list answers as the test says; everything else is empty.
  type ListAnswer = 'never' | 'html' | 'cut short' | 'empty';
  function realClientStarted(answer: { list: ListAnswer }) {
    const fetched: string[] = [];
    vi.stubGlobal('fetch', (url: string) => {
      fetched.push(url);
      const json = (body: string) => Promise.resolve(new Response(body, { status: 200 }));
      if (!url.includes('/threads?'))
        return json(url.includes('/labels/') ? '{"id":"INBOX"}' : '{}');
      if (answer.list === 'never') return new Promise<Response>(() => {});
      if (answer.list === 'html') return json('<!DOCTYPE html><title>Sign in</title>');
      if (answer.list === 'cut short') return json('{"threads":[{"id":"18c0a1');
      return json('{"resultSizeEstimate":0}');
    });
    gmail.client = () =>
      new GmailClient('token', endpointsFor({ gmailApi: 'https://g', googleApi: 'https://a' }));
    start();
    return () => fetched.filter((url) => url.includes('/threads?')).length;
  }

  it.each<[string, ListAnswer, number]>([
    ['never answered', 'never', gmailLimits.requestMs],
    ['answered with an HTML page', 'html', 0],
    ['answered with JSON cut short', 'cut short', 0],
  ])(
    'a list %s is Gmail out of reach: the polls go on, and the line goes once it answers',
    async (_what, kind, limitMs) => {
      const answer = { list: kind };
      const listed = realClientStarted(answer);
      const nextList = async () => {
        const before = listed();
        for (let waited = 0; listed() === before && waited <= troublePollCapMs; waited += 1_000)
          await advance(1_000);
        return listed() - before;
      };
      await advance(visiblePollMs + limitMs);
      expect(trouble()).toBe("Can't reach Gmail, retrying");
      expect(await nextList()).toBe(1);
      await advance(limitMs);
      expect(trouble()).toBe("Can't reach Gmail, retrying");
      answer.list = 'empty';
      expect(await nextList()).toBe(1);
      await flush();
      expect(trouble()).toBeNull();
    },
  );

  it('a refusal of one thread is not Gmail trouble: the polls keep their pace', async () => {
    await started(['a', 1]);
    gmail.fail('trashThread', refusedWith(403));
    op().trashThread('a');
    await flush();
    expect(trouble()).toBeNull();
    const before = lists();
    await advance(visiblePollMs);
    expect(lists()).toBeGreaterThan(before);
  });
});
