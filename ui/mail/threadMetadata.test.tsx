import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { GmailThread, ThreadSummary } from './model/types';
import { mergeThreadMetadata, senderDomain, type ThreadMetadata } from './threadMetadata';
import {
  ThreadMetadataProvider,
  useThreadMetadataContext,
  type ThreadMetadataContextValue,
} from './ThreadMetadataProvider';
import { threadFetchTimeoutMs } from './threadMetadataStore';
import { deferred } from '../test/deferred';

const record = (fields: Partial<ThreadMetadata>): ThreadMetadata => ({
  id: 't',
  subject: '',
  senderName: '',
  senderEmail: '',
  snippet: '',
  domain: '',
  ...fields,
});

function mount(getThread: (id: string) => Promise<GmailThread>) {
  const seen: { value?: ThreadMetadataContextValue } = {};
  function Reader() {
    seen.value = useThreadMetadataContext();
    return null;
  }
  render(
    <ThreadMetadataProvider threads={[]} getThread={getThread}>
      <Reader />
    </ThreadMetadataProvider>,
  );
  return () => seen.value!;
}

const fetched: GmailThread = {
  id: 'abc123',
  messages: [
    {
      id: 'm1',
      threadId: 'abc123',
      snippet: 'Hi',
      payload: {
        mimeType: 'text/plain',
        headers: [{ name: 'From', value: 'Ann <ann@example.com>' }],
      },
    },
  ],
};

describe('ensureThreadMetadata', () => {
  it('fetches a thread once while its fetch is in flight, and never an id Gmail would refuse', async () => {
    const thread = deferred<GmailThread>();
    const getThread = vi.fn(() => thread.promise);
    const context = mount(getThread);
    act(() => {
      context().ensureThreadMetadata('abc123');
      context().ensureThreadMetadata('abc123');
      context().ensureThreadMetadata('x/../y');
    });
    expect(getThread.mock.calls).toStrictEqual([['abc123']]);
    await act(async () => thread.resolve(fetched));
    expect(context().metadataByThreadId.get('abc123')).toMatchObject({
      subject: '(no subject)',
      senderName: 'Ann',
      domain: 'example.com',
    });
    act(() => context().ensureThreadMetadata('abc123'));
    expect(getThread).toHaveBeenCalledTimes(1);
  });

  it('keeps the same map for a record equal to the stored one', () => {
    const context = mount(() => Promise.reject(new Error('offline')));
    const summary: ThreadSummary = {
      id: 't1',
      subject: 'S',
      sender: { name: '', email: 'a@b.c' },
      snippet: '',
      date: new Date(0),
      unread: false,
      starred: false,
    };
    act(() => context().registerThreadSummaries([summary]));
    const map = context().metadataByThreadId;
    act(() => context().registerThreadSummaries([{ ...summary }]));
    expect(context().metadataByThreadId).toBe(map);
  });
});

describe('fetch states', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ['an answer', async () => fetched, 'loaded'],
    ['an error', async () => Promise.reject(new Error('offline')), 'failed'],
    ['a thread without messages', async () => ({ id: 'abc123', messages: [] }), 'failed'],
  ])('follow a fetch that ends in %s', async (_name, answer, state) => {
    const gate = deferred();
    const context = mount(() => gate.promise.then(answer as () => Promise<GmailThread>));
    act(() => context().ensureThreadMetadata('abc123'));
    expect(context().fetchStateByThreadId.get('abc123')).toBe('loading');
    await act(async () => gate.resolve());
    expect(context().fetchStateByThreadId.get('abc123')).toBe(state);
  });

  it('mark an id Gmail would refuse as failed without asking', () => {
    const getThread = vi.fn(() => Promise.resolve(fetched));
    const context = mount(getThread);
    act(() => context().ensureThreadMetadata('x/../y'));
    expect(context().fetchStateByThreadId.get('x/../y')).toBe('failed');
    expect(getThread).not.toHaveBeenCalled();
  });

  it('stop waiting after the time-out; a later answer still fills the record in', async () => {
    vi.useFakeTimers();
    const thread = deferred<GmailThread>();
    const getThread = vi.fn(() => thread.promise);
    const context = mount(getThread);
    act(() => context().ensureThreadMetadata('abc123'));
    act(() => vi.advanceTimersByTime(threadFetchTimeoutMs - 1));
    expect(context().fetchStateByThreadId.get('abc123')).toBe('loading');
    act(() => vi.advanceTimersByTime(1));
    expect(context().fetchStateByThreadId.get('abc123')).toBe('failed');
    await act(async () => thread.resolve(fetched));
    expect(context().fetchStateByThreadId.get('abc123')).toBe('loaded');
    expect(context().metadataByThreadId.get('abc123')?.senderName).toBe('Ann');
  });
});

describe('records', () => {
  it('a blank incoming field never overwrites a stored one', () => {
    const stored = record({ subject: 'Old', senderName: 'Ann' });
    const merged = mergeThreadMetadata(stored, record({ subject: '  ' }));
    expect(merged).toMatchObject({ subject: 'Old', senderName: 'Ann' });
  });

  it.each([
    ['ann@example.com>;', 'example.com'],
    ['ann@Example.com', 'example.com'],
    ['nobody', ''],
  ])('sender domain of %s is %j', (address, expected) => {
    expect(senderDomain(address)).toBe(expected);
  });
});
