import { beforeEach, describe, expect, it } from 'vitest';
import { loadContacts } from '../stores';
import { mergeKnownThreads, mergeThreadLists, sortThreadSummaries, threadSummary } from './summary';
import { message } from './testMessages';
import type { ThreadSummary } from './types';

const row = (id: string, dateMs: number, extra: Partial<ThreadSummary> = {}): ThreadSummary => ({
  id,
  subject: `Subject ${id}`,
  sender: { name: 'N', email: 'n@example.com' },
  snippet: '',
  date: new Date(dateMs),
  unread: false,
  starred: false,
  ...extra,
});
const copy = (r: ThreadSummary, extra: Partial<ThreadSummary> = {}): ThreadSummary => ({
  ...r,
  sender: { ...r.sender },
  date: new Date(r.date.getTime()),
  ...extra,
});

beforeEach(() => localStorage.clear());

describe('threadSummary', () => {
  it('shows header text decoded and the snippet as text', () => {
    const last = message({
      From: '=?utf-8?q?Pep=C3=A9?= Le Pew <pepe@example.com>',
      Subject: '=?iso-8859-1?q?Britische_Regierung_gibt_gr=FCnes_Licht?=',
    });
    expect(
      threadSummary({ id: 't1', messages: [last] }, 'timing issue &amp; is fixed &lt;really&gt;'),
    ).toMatchObject({
      subject: 'Britische Regierung gibt grünes Licht',
      sender: { name: 'Pepé Le Pew', email: 'pepe@example.com' },
      snippet: 'timing issue & is fixed <really>',
    });
  });

  it('takes everything but the snippet from the last message and records its sender', () => {
    const older = message({ From: 'Old <old@example.com>', Subject: 'Old' }, undefined, {
      labelIds: ['UNREAD', 'STARRED'],
    });
    const last = message(
      { From: '"Doe, John" <John@Example.com>', Subject: 'Re: Old' },
      undefined,
      {
        labelIds: ['INBOX'],
        internalDate: '1700000123456',
      },
    );
    expect(threadSummary({ id: 't9', messages: [older, last] }, 'the snippet')).toEqual({
      id: 't9',
      subject: 'Re: Old',
      sender: { name: 'Doe, John', email: 'John@Example.com' },
      snippet: 'the snippet',
      date: new Date(1700000123456),
      unread: false,
      starred: false,
    });
    expect(loadContacts()).toEqual([
      { email: 'john@example.com', name: 'Doe, John', lastUsed: expect.any(Number) },
    ]);
  });

  it.each([
    [undefined, false, false],
    [['UNREAD'], true, false],
    [['STARRED', 'UNREAD'], true, true],
  ])('labels %j give unread %s and starred %s', (labelIds, unread, starred) => {
    const summary = threadSummary(
      { id: 't', messages: [message({}, undefined, { labelIds })] },
      '',
    );
    expect([summary?.unread, summary?.starred]).toEqual([unread, starred]);
  });

  it.each([[{ id: 't' }], [{ id: 't', messages: [] }]])(
    'a thread without messages has no row: %j',
    (thread) => {
      expect(threadSummary(thread, '')).toBeNull();
    },
  );
});

describe('sortThreadSummaries', () => {
  it('orders by date descending, then id ascending, without touching its input', () => {
    const rows = [row('b', 1), row('c', 2), row('a', 1)];
    expect(sortThreadSummaries(rows).map((r) => r.id)).toEqual(['c', 'a', 'b']);
    expect(rows.map((r) => r.id)).toEqual(['b', 'c', 'a']);
  });
});

describe('mergeThreadLists', () => {
  const a = row('a', 3);
  const b = row('b', 2);
  const c = row('c', 1);
  const cached = [a, b, c];

  it('returns the fresh list when nothing is cached', () => {
    const fresh = [copy(a)];
    expect(mergeThreadLists([], fresh, false)).toBe(fresh);
  });

  it('keeps the cached list itself when nothing changed', () => {
    expect(mergeThreadLists(cached, [copy(a), copy(b), copy(c)], false)).toBe(cached);
  });

  it.each([
    [false, ['c', 'a', 'b']],
    [true, ['c', 'a', 'b']],
  ])(
    'a listed thread with new activity moves up to where the fresh list has it, preserveMissing %s',
    (preserve, ids) => {
      const newerC = copy(c, { date: new Date(10), snippet: 'new' });
      const merged = mergeThreadLists(cached, [newerC, copy(a), copy(b)], preserve);
      expect(merged.map((r) => r.id)).toEqual(ids);
      expect(merged[0]).toBe(newerC);
      expect(merged[1]).toBe(a);
      expect(merged[2]).toBe(b);
    },
  );

  it('rows the fresh page lacks keep their place by date, with preserveMissing', () => {
    const d = row('d', 0);
    const e = row('e', -1);
    const newerE = copy(e, { date: new Date(10) });
    // b left the label elsewhere; d and e came from a next page, and e is on page 1 again.
    const merged = mergeThreadLists([a, b, c, d, e], [newerE, copy(a), copy(c)], true);
    expect(merged.map((r) => r.id)).toEqual(['e', 'a', 'b', 'c', 'd']);
    expect(merged[2]).toBe(b);
  });

  it.each([
    [false, ['a', 'c']],
    [true, ['a', 'b', 'c']],
  ])('a thread gone from the fresh list, preserveMissing %s → %j', (preserve, ids) => {
    const merged = mergeThreadLists(cached, [copy(a), copy(c)], preserve);
    expect(merged.map((r) => r.id)).toEqual(ids);
    expect(merged[0]).toBe(a);
    if (preserve) expect(merged).toBe(cached);
  });

  it.each([
    [false, ['d', 'a', 'c']],
    [true, ['d', 'a', 'b', 'c']],
  ])(
    'a new thread takes its place in the fresh order, preserveMissing %s → %j',
    (preserve, ids) => {
      const d = row('d', 9);
      const merged = mergeThreadLists(cached, [d, copy(a), copy(c)], preserve);
      expect(merged.map((r) => r.id)).toEqual(ids);
      expect(merged[0]).toBe(d);
      expect(merged[1]).toBe(a);
      expect(merged.at(-1)).toBe(c);
    },
  );

  it.each<[string, Partial<ThreadSummary>]>([
    ['subject', { subject: 'x' }],
    ['sender name', { sender: { name: 'x', email: 'n@example.com' } }],
    ['sender email', { sender: { name: 'N', email: 'x@example.com' } }],
    ['snippet', { snippet: 'x' }],
    ['date', { date: new Date(4) }],
    ['unread', { unread: true }],
    ['starred', { starred: true }],
  ])('a change of %s replaces the row', (_field, change) => {
    const changed = copy(a, change);
    const merged = mergeThreadLists(cached, [changed, copy(b), copy(c)], false);
    expect(merged[0]).toBe(changed);
    expect(merged[1]).toBe(b);
  });
});

describe('mergeKnownThreads', () => {
  const a = row('a', 1);
  const b = row('b', 2);

  it.each([
    ['no rows', [] as ThreadSummary[]],
    ['only equal copies', [copy(a), copy(b)]],
  ])('returns the known list itself for %s', (_name, rows) => {
    const known = [b, a];
    expect(mergeKnownThreads(known, rows)).toBe(known);
  });

  it('upserts and sorts, keeping equal rows by identity', () => {
    const c = row('c', 3);
    const newerA = copy(a, { date: new Date(5) });
    const merged = mergeKnownThreads([b, a], [copy(b), c, newerA]);
    expect(merged.map((r) => r.id)).toEqual(['a', 'c', 'b']);
    expect(merged[0]).toBe(newerA);
    expect(merged[2]).toBe(b);
  });
});
