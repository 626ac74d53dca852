import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { threadSummary } from './model/summary';
import { message } from './model/testMessages';
import {
  clearComposeDraft,
  composeDraftKey,
  contactsKey,
  clearInlineDraft,
  inlineDraftKey,
  inlineDraftsKey,
  loadComposeDraft,
  loadContacts,
  loadInlineDraft,
  recordContact,
  saveComposeDraft,
  saveInlineDraft,
} from './stores';

const start = 1_800_000_000_000;

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
  vi.setSystemTime(start);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('compose draft', () => {
  const draft = {
    to: ' a@example.com, ',
    subject: 'S ',
    html: '<p>x</p>',
    cc: '',
    bcc: 'b@example.com',
  };

  it('keeps the draft untrimmed and removes it on clear', () => {
    expect(saveComposeDraft(draft)).toBe(true);
    expect(loadComposeDraft()).toEqual(draft);
    clearComposeDraft();
    expect(loadComposeDraft()).toBeNull();
  });

  it.each([
    ['{not json', null],
    ['[]', null],
    ['"text"', null],
    ['null', null],
    [
      '{"to":"x@example.com","subject":5}',
      { to: 'x@example.com', subject: '', html: '', cc: '', bcc: '' },
    ],
    [
      `{"to":"x@example.com","messageId":"${'a'.repeat(32)}@example.com","unconfirmedSince":7}`,
      {
        to: 'x@example.com',
        subject: '',
        html: '',
        cc: '',
        bcc: '',
        messageId: `${'a'.repeat(32)}@example.com`,
        unconfirmedSince: 7,
      },
    ],
    // An id of another form, or a time that is none: the text stays, the send reads as new.
    [
      '{"to":"x@example.com","messageId":"<x@y>\\r\\nBcc: z","unconfirmedSince":"soon"}',
      { to: 'x@example.com', subject: '', html: '', cc: '', bcc: '' },
    ],
  ])('stored %s reads as %j', (stored, expected) => {
    localStorage.setItem(composeDraftKey, stored);
    expect(loadComposeDraft()).toEqual(expected);
  });

  it('reports a full storage instead of throwing', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(saveComposeDraft(draft)).toBe(false);
  });
});

describe('reply and forward drafts', () => {
  const key = (n: number) => inlineDraftKey('me@example.com', 'reply', `t${n}`);
  const draft = { to: '', html: '<p>x</p>', messageId: `${'b'.repeat(32)}@example.com` };

  it('keeps one per thread and kind, and removes only the one cleared', () => {
    saveInlineDraft(key(1), draft);
    saveInlineDraft(inlineDraftKey('me@example.com', 'forward', 't1'), { ...draft, to: 'k@y.z' });
    expect(loadInlineDraft(key(1))).toEqual({ ...draft, savedAt: start });
    clearInlineDraft(key(1));
    expect(loadInlineDraft(key(1))).toBeNull();
    expect(loadInlineDraft(inlineDraftKey('me@example.com', 'forward', 't1'))?.to).toBe('k@y.z');
    clearInlineDraft(inlineDraftKey('me@example.com', 'forward', 't1'));
    expect(localStorage.getItem(inlineDraftsKey)).toBeNull();
  });

  it('keeps the 50 saved last: the 51st drops the oldest', () => {
    for (let n = 0; n <= 50; n += 1) {
      vi.setSystemTime(start + n);
      saveInlineDraft(key(n), draft);
    }
    expect(loadInlineDraft(key(0))).toBeNull();
    expect(loadInlineDraft(key(1))).not.toBeNull();
    expect(loadInlineDraft(key(50))).not.toBeNull();
  });

  it.each(['{not json', '[1]', '{"x":5}'])(
    'stored %s reads as none, and is written over',
    (text) => {
      localStorage.setItem(inlineDraftsKey, text);
      expect(loadInlineDraft('x')).toBeNull();
      expect(saveInlineDraft(key(1), draft)).toBe(true);
      expect(loadInlineDraft(key(1))?.html).toBe('<p>x</p>');
    },
  );
});

describe('recent contacts', () => {
  it('keeps the newest first, trims and lower-cases, and keeps a known name over an empty one', () => {
    recordContact('Ann@Example.com ', 'Ann');
    vi.setSystemTime(start + 1);
    recordContact('bob@example.com');
    vi.setSystemTime(start + 2);
    recordContact(' ann@example.COM', '');
    expect(loadContacts()).toEqual([
      { email: 'ann@example.com', name: 'Ann', lastUsed: start + 2 },
      { email: 'bob@example.com', name: '', lastUsed: start + 1 },
    ]);
    recordContact('bob@example.com', 'Bob B');
    expect(loadContacts()[0]).toEqual({
      email: 'bob@example.com',
      name: 'Bob B',
      lastUsed: start + 2,
    });
  });

  it('keeps the list sorted when the stored list is out of order or the clock goes back', () => {
    localStorage.setItem(
      contactsKey,
      JSON.stringify([
        { email: 'old@example.com', name: '', lastUsed: start - 50 },
        { email: 'newer@example.com', name: '', lastUsed: start + 50 },
      ]),
    );
    recordContact('now@example.com');
    expect(loadContacts().map((c) => c.email)).toEqual([
      'newer@example.com',
      'now@example.com',
      'old@example.com',
    ]);
    vi.setSystemTime(start - 100);
    recordContact('past@example.com');
    expect(loadContacts().map((c) => c.email)).toEqual([
      'newer@example.com',
      'now@example.com',
      'old@example.com',
      'past@example.com',
    ]);
  });

  it('writes the list to local storage once the work that recorded it is done', async () => {
    recordContact('ann@example.com', 'Ann');
    recordContact('bob@example.com', 'Bob');
    await Promise.resolve();
    expect(JSON.parse(localStorage.getItem(contactsKey)!)).toEqual(
      [
        { email: 'ann@example.com', name: 'Ann', lastUsed: start },
        { email: 'bob@example.com', name: 'Bob', lastUsed: start },
      ].reverse(),
    );
    localStorage.setItem(contactsKey, '[{"email":"new@example.com","name":"","lastUsed":1}]');
    expect(loadContacts()).toEqual([{ email: 'new@example.com', name: '', lastUsed: 1 }]);
  });

  it.each([
    [''],
    ['   '],
    ['<j@x.com>'],
    ['boss@corp.com>" <x@evil.example'],
    ['two@at@example.com'],
    ['no-at-sign'],
    ['a b@example.com'],
    ['a@exa\u0000mple.com'],
    ['list:a@example.com'],
  ])('does not record %j', (email) => {
    recordContact(email, 'Name');
    expect(loadContacts()).toEqual([]);
  });

  it('does not record the address of a forged From header when a row is built', () => {
    threadSummary(
      { id: 't', messages: [message({ From: '"Boss <boss@corp.com>" <x@evil.example>' })] },
      '',
    );
    expect(loadContacts()).toEqual([]);
  });

  it('drops the least recently used contact when the 201st address arrives', () => {
    for (let i = 0; i < 201; i++) {
      vi.setSystemTime(start + i);
      recordContact(`user${i}@example.com`);
    }
    const contacts = loadContacts();
    expect(contacts).toHaveLength(200);
    expect(contacts[0].email).toBe('user200@example.com');
    expect(contacts.at(-1)!.email).toBe('user1@example.com');
  });

  it('puts an address recorded in the same millisecond first, also in a full list', () => {
    for (let i = 0; i < 200; i++) recordContact(`user${i}@example.com`);
    recordContact('user0@example.com');
    expect(loadContacts()[0].email).toBe('user0@example.com');
    recordContact('new@example.com');
    const contacts = loadContacts();
    expect(contacts).toHaveLength(200);
    expect(contacts.slice(0, 2).map((c) => c.email)).toEqual([
      'new@example.com',
      'user0@example.com',
    ]);
  });

  it.each([
    ['{not json', []],
    ['{"email":"a@example.com"}', []],
    [
      '[{"email":"a@example.com","name":"A","lastUsed":5},{"email":7},null,{"email":"b@example.com","name":"B"}]',
      [{ email: 'a@example.com', name: 'A', lastUsed: 5 }],
    ],
  ])('stored %s reads as %j', (stored, expected) => {
    localStorage.setItem(contactsKey, stored);
    expect(loadContacts()).toEqual(expected);
  });

  it('lets a thread row be built when the storage is full', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const row = threadSummary({ id: 't', messages: [message({ From: 'A <a@example.com>' })] }, 's');
    expect(row?.sender.email).toBe('a@example.com');
  });
});
