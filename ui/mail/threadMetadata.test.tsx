import { act, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { GmailThread } from './model/types';
import {
  ThreadMetadataProvider,
  mergeThreadMetadata,
  normaliseThreadMetadata,
  senderDomain,
  useThreadMetadataContext,
  type ThreadMetadataContextValue,
} from './threadMetadata';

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
    let finish: (thread: GmailThread) => void = () => {};
    const getThread = vi.fn(() => new Promise<GmailThread>((resolve) => (finish = resolve)));
    const context = mount(getThread);
    act(() => {
      context().ensureThreadMetadata('abc123');
      context().ensureThreadMetadata('abc123');
      context().ensureThreadMetadata('x/../y');
    });
    expect(getThread.mock.calls).toStrictEqual([['abc123']]);
    await act(async () => finish(fetched));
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
    act(() => context().registerThreadMetadata({ id: 't1', subject: 'S', senderEmail: 'a@b.c' }));
    const map = context().metadataByThreadId;
    act(() => context().registerThreadMetadata({ id: 't1', subject: 'S', senderEmail: 'a@b.c' }));
    expect(context().metadataByThreadId).toBe(map);
  });
});

describe('records', () => {
  it('a blank incoming field never overwrites a stored one', () => {
    const stored = normaliseThreadMetadata({ id: 't', subject: 'Old', senderName: 'Ann' });
    const merged = mergeThreadMetadata(stored, normaliseThreadMetadata({ id: 't', subject: '  ' }));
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
