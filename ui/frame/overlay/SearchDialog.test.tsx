import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { gmailLimits } from '../../mail/gmail/client';
import type { GmailThread } from '../../mail/model/types';
import { deferred, type Deferred } from '../../test/deferred';
import { SearchDialog } from './SearchDialog';

// Each search and each batch waits for the test to answer it.
const searches: { q: string; answer: Deferred<{ threads?: { id: string; snippet: string }[] }> }[] =
  [];
const batches: { ids: readonly string[]; answer: Deferred<Map<string, GmailThread>> }[] = [];

// Or, with `real.client` set, the real client on the global fetch.
const real = vi.hoisted(() => ({ client: false }));
vi.mock('../../mail/gmail/accountClient', async () => {
  const { GmailClient } = await import('../../mail/gmail/client');
  const { endpointsFor } = await import('../../mail/gmail/endpoints');
  const endpoints = endpointsFor({ gmailApi: 'https://g', googleApi: 'https://a' });
  const { clientAheadKeptMs } = await vi.importActual<
    typeof import('../../mail/gmail/accountClient')
  >('../../mail/gmail/accountClient');
  return {
    clientAheadKeptMs,
    accountGmailClientAhead: (accountId: string) => {
      clientsMade.push(accountId);
      return real.client ? new GmailClient('token', endpoints) : fakeClient();
    },
  };
});
// The account of each client the dialog made.
const clientsMade: string[] = [];
const fakeClient = () => ({
  searchThreads: (q: string) => {
    const answer = deferred<{ threads?: { id: string; snippet: string }[] }>();
    searches.push({ q, answer });
    return answer.promise;
  },
  batchGetThreadMetadata: (ids: readonly string[]) => {
    const answer = deferred<Map<string, GmailThread>>();
    batches.push({ ids, answer });
    return answer.promise;
  },
});

const thread = (id: string, subject: string): GmailThread => ({
  id,
  messages: [
    {
      id: `m-${id}`,
      threadId: id,
      internalDate: String(Date.now()),
      payload: {
        mimeType: 'text/plain',
        headers: [
          { name: 'Subject', value: subject },
          { name: 'From', value: `Sender ${id} <${id}@example.com>` },
        ],
      },
    },
  ],
});
const hits = (...ids: string[]) => ({ threads: ids.map((id) => ({ id, snippet: `snip ${id}` })) });
const threadsOf = (...ids: string[]) => new Map(ids.map((id) => [id, thread(id, `Subject ${id}`)]));

let user: ReturnType<typeof userEvent.setup>;
beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  searches.length = 0;
  batches.length = 0;
  clientsMade.length = 0;
  real.client = false;
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function renderDialog() {
  const onSelect = vi.fn();
  const onClose = vi.fn();
  render(<SearchDialog accountId="a" onSelect={onSelect} onClose={onClose} />);
  return { onSelect, onClose, input: screen.getByRole('textbox', { name: 'Search' }) };
}
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const rows = () => screen.queryAllByRole('option').map((row) => row.textContent);

describe('SearchDialog', () => {
  it('searches once per pause in typing, with the text as typed', async () => {
    const { input } = renderDialog();
    await user.type(input, 'a');
    await act(() => vi.advanceTimersByTimeAsync(200));
    await user.type(input, 'b ');
    expect(searches).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(searches.map((s) => s.q)).toEqual(['ab ']);
  });

  it('shows the threads the batch answered in hit order and opens the chosen one', async () => {
    const { input, onSelect } = renderDialog();
    await user.type(input, 'from:x');
    await act(() => vi.advanceTimersByTimeAsync(300));
    searches[0].answer.resolve(hits('t3', 't1', 't2'));
    await settle();
    expect(batches[0].ids).toEqual(['t3', 't1', 't2']);
    // t1's part failed: it is absent from the answer, and the others still show.
    batches[0].answer.resolve(threadsOf('t2', 't3'));
    await settle();
    expect(rows()).toHaveLength(2);
    expect(rows()[0]).toContain('Subject t3');
    expect(rows()[1]).toContain('Sender t2');
    await user.keyboard('{ArrowDown}{ArrowDown}{Enter}');
    expect(onSelect).toHaveBeenCalledWith('t2');
  });

  it('ArrowDown takes the focus onto the results, where keys act on the rows and never on the query', async () => {
    const { input, onSelect, onClose } = renderDialog();
    await user.type(input, 'from:x');
    await act(() => vi.advanceTimersByTimeAsync(300));
    searches[0].answer.resolve(hits('t1', 't2', 't3'));
    await settle();
    batches[0].answer.resolve(threadsOf('t1', 't2', 't3'));
    await settle();
    const option = (index: number) => screen.getAllByRole('option')[index];
    // Each press, and the row (or the field) holding the focus after it.
    const steps: [string, () => HTMLElement][] = [
      ['{ArrowDown}', () => option(0)],
      ['e', () => option(0)],
      ['{ArrowDown}{ArrowDown}{ArrowDown}', () => option(2)],
      ['{ArrowUp}', () => option(1)],
      ['{ArrowUp}{ArrowUp}', () => input],
    ];
    for (const [keys, focus] of steps) {
      await user.keyboard(keys);
      expect(document.activeElement, keys).toBe(focus());
    }
    expect(input).toHaveValue('from:x');
    await user.keyboard('{ArrowDown}{ArrowDown}{Enter}');
    expect(onSelect).toHaveBeenCalledWith('t2');
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalled();
  });

  it('keeps the rows of the latest text when an older search answers late', async () => {
    const { input } = renderDialog();
    await user.type(input, 'ab');
    await act(() => vi.advanceTimersByTimeAsync(300));
    await user.type(input, 'c');
    await act(() => vi.advanceTimersByTimeAsync(300));
    const [older, newer] = searches;
    newer.answer.resolve(hits('n1'));
    await settle();
    batches[0].answer.resolve(threadsOf('n1'));
    await settle();
    older.answer.resolve(hits('o1'));
    await settle();
    expect(batches).toHaveLength(2);
    batches[1].answer.resolve(threadsOf('o1'));
    await settle();
    expect(rows()).toHaveLength(1);
    expect(rows()[0]).toContain('Subject n1');
  });

  it('blanking during a running search shows neither rows nor "No results"', async () => {
    const { input } = renderDialog();
    await user.type(input, 'x');
    await act(() => vi.advanceTimersByTimeAsync(300));
    await user.clear(input);
    searches[0].answer.resolve(hits());
    await settle();
    expect(screen.queryByText('No results')).toBeNull();
    expect(screen.queryByText('...')).toBeNull();
  });

  it.each<[string, () => Promise<void> | void, string]>([
    [
      'the search',
      () => searches[0].answer.reject(new Error('Not authenticated')),
      'Search failed: Not authenticated.',
    ],
    [
      'the whole batch',
      async () => {
        searches[0].answer.resolve(hits('t1'));
        await settle();
        batches[0].answer.reject(new TypeError('Load failed'));
      },
      "Can't reach Gmail.",
    ],
  ])(
    'a failure of %s is said, not "No results", and Enter searches again',
    async (_what, fail, words) => {
      const { input } = renderDialog();
      await user.type(input, 'x');
      await act(() => vi.advanceTimersByTimeAsync(300));
      expect(screen.getByText('...')).toBeVisible();
      await fail();
      await settle();
      expect(screen.getByText(words)).toBeVisible();
      expect(screen.queryByText('No results')).toBeNull();
      await user.keyboard('{Enter}');
      expect(searches.map((s) => s.q)).toEqual(['x', 'x']);
      expect(screen.getByText('Searching…')).toBeVisible();
      expect(input).toHaveFocus();
    },
  );

  it('a search Gmail never answers ends at its limit in words, and Retry asks again', async () => {
    let answer: () => Promise<Response> = () => new Promise(() => {});
    real.client = true;
    vi.stubGlobal('fetch', () => answer());
    const { input } = renderDialog();
    await user.type(input, 'from:ada');
    await act(() => vi.advanceTimersByTimeAsync(300));
    await act(() => vi.advanceTimersByTimeAsync(gmailLimits.requestMs - 1));
    expect(screen.getByText('Searching…')).toBeVisible();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.queryByText('Searching…')).toBeNull();
    expect(screen.getByText("Can't reach Gmail (no answer in 30 s).")).toBeVisible();
    answer = () => Promise.resolve(new Response('{"resultSizeEstimate":0}', { status: 200 }));
    await user.click(screen.getByRole('button', { name: 'Retry' }));
    expect(input).toHaveFocus();
    await settle();
    expect(screen.getByText('No results')).toBeVisible();
  });

  it('says "Searching…" until the answer for the text shown, typed afresh or again', async () => {
    const { input } = renderDialog();
    for (const typed of ['q', '{Backspace}q']) {
      await user.type(input, typed);
      expect(screen.getByText('Searching…')).toBeVisible();
      expect(screen.queryByText('No results')).toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(300));
      expect(screen.getByText('Searching…')).toBeVisible();
      searches.at(-1)!.answer.resolve({});
      await settle();
      expect(screen.queryByText('Searching…')).toBeNull();
      expect(screen.getByText('No results')).toBeVisible();
    }
  });

  it('Enter before the pause searches at once, once; Enter on the answer opens its row', async () => {
    const { input, onSelect } = renderDialog();
    await user.type(input, 'from:ada');
    await user.keyboard('{Enter}');
    expect(searches.map((s) => s.q)).toEqual(['from:ada']);
    await user.keyboard('{Enter}');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(searches).toHaveLength(1);
    searches[0].answer.resolve(hits('t1'));
    await settle();
    batches[0].answer.resolve(threadsOf('t1'));
    await settle();
    expect(onSelect).not.toHaveBeenCalled();
    // Rows of an older text are not what Enter opens while the new one is unanswered.
    await user.type(input, 'x');
    await user.keyboard('{Enter}');
    expect(onSelect).not.toHaveBeenCalled();
    expect(searches.map((s) => s.q)).toEqual(['from:ada', 'from:adax']);
    searches[1].answer.resolve(hits('t2'));
    await settle();
    batches[1].answer.resolve(threadsOf('t2'));
    await settle();
    await user.keyboard('{Enter}');
    expect(onSelect).toHaveBeenCalledWith('t2');
  });

  it('makes the next search its client ahead: as it opens, again after each search and after half a minute', async () => {
    const { input } = renderDialog();
    expect(clientsMade).toEqual(['a']);
    await act(() => vi.advanceTimersByTimeAsync(31_000));
    await user.type(input, 'x');
    await user.keyboard('{Enter}');
    expect(searches.map((s) => s.q)).toEqual(['x']);
    expect(clientsMade).toHaveLength(2);
    await user.type(input, 'y');
    await user.keyboard('{Enter}');
    expect(searches.map((s) => s.q)).toEqual(['x', 'xy']);
    expect(clientsMade).toHaveLength(3);
  });

  it('an empty answer says "No results"; blanks alone search nothing', async () => {
    const { input } = renderDialog();
    await user.type(input, '   ');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(searches).toHaveLength(0);
    expect(screen.queryByText('No results')).toBeNull();
    await user.type(input, 'q');
    await act(() => vi.advanceTimersByTimeAsync(300));
    searches[0].answer.resolve({});
    await settle();
    expect(screen.getByText('No results')).toBeVisible();
    expect(batches).toHaveLength(0);
  });
});
