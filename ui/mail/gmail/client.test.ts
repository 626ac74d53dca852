// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startFakeGmail, type FakeGmail } from '../../../tests/fakes/fake_gmail.mjs';
import {
  GmailClient,
  GmailHttpError,
  GmailSignInRefusedError,
  GmailTimeoutError,
  GmailUnreadableAnswerError,
} from './client';
import { endpointsFor } from './endpoints';

interface LoggedRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: string;
  batch?: boolean;
}
interface SentMessage {
  kind: string;
  threadId: string | null;
  raw: string;
  headers: { name: string; value: string }[];
}

let fake: FakeGmail;
let token: string;
let client: GmailClient;

beforeAll(async () => {
  fake = await startFakeGmail({ port: 0 });
});
afterAll(() => fake.close());

async function control<T>(method: string, path: string, body?: unknown): Promise<T> {
  const response = await fetch(fake.origin + path, {
    method,
    headers: { Authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return (response.status === 204 ? undefined : await response.json()) as T;
}
const requests = () => control<LoggedRequest[]>('GET', '/_fake/log');
const sent = () => control<SentMessage[]>('GET', '/_fake/sent');
const lastPath = async () => (await requests()).at(-1)!.path;

beforeEach(async () => {
  token = (await (await fetch(`${fake.origin}/_fake/mailbox`, { method: 'POST' })).json()).token;
  client = new GmailClient(token, endpointsFor({ gmailApi: fake.origin, googleApi: fake.origin }));
});

const api = '/gmail/v1/users/me';
const inbox = ['18c0a1b2c3d4e501', '18c0a1b2c3d4e502', '18c0a1b2c3d4e503'];

describe('thread lists', () => {
  it.each<[string, (c: GmailClient) => Promise<unknown>, string]>([
    ['the inbox by default', (c) => c.listThreads(), `${api}/threads?maxResults=60&labelIds=INBOX`],
    ['no label for ALL_MAIL', (c) => c.listThreads('ALL_MAIL'), `${api}/threads?maxResults=60`],
    ['no label for ""', (c) => c.listThreads(''), `${api}/threads?maxResults=60`],
    [
      'a page token last',
      (c) => c.listThreads('Projects/Q1 plan', 'Mw', 5),
      `${api}/threads?maxResults=5&labelIds=Projects%2FQ1+plan&pageToken=Mw`,
    ],
    [
      'a search, blanks as +',
      (c) => c.searchThreads('from:"Doe, John" contract'),
      `${api}/threads?q=from%3A%22Doe%2C+John%22+contract&maxResults=15`,
    ],
  ])('%s', async (_name, call, path) => {
    await call(client);
    expect(await lastPath()).toBe(path);
  });

  it('pages through the inbox and leaves out threads when nothing matches', async () => {
    const first = await client.listThreads('INBOX', undefined, 3);
    expect(first.threads!.map((t) => t.id)).toEqual(inbox);
    const second = await client.listThreads('INBOX', first.nextPageToken, 100);
    expect(second.threads).toHaveLength(6);
    expect(second.nextPageToken).toBeUndefined();
    const none = await client.searchThreads('nothing-matches-this');
    expect(none).not.toHaveProperty('threads');
  });
});

describe('the fake mailbox', () => {
  it.each([
    ['from:"Doe, John"', ['18c0a1b2c3d4e50b']],
    ['from:alice', ['18c0a1b2c3d4e501']],
    ['contract', ['18c0a1b2c3d4e50b']],
    ['from:dan never', ['18c0a1b2c3d4e509']],
    ['from:win@spam.example', []],
  ])('finds %j', async (q, ids) => {
    const found = await client.searchThreads(q);
    expect((found.threads ?? []).map((t) => t.id)).toEqual(ids);
  });

  it('holds a second account of its own', async () => {
    const second = await (
      await fetch(`${fake.origin}/_fake/mailbox`, { method: 'POST', body: '{"account":"second"}' })
    ).json();
    const other = new GmailClient(
      second.token,
      endpointsFor({ gmailApi: fake.origin, googleApi: fake.origin }),
    );
    expect((await other.getUserProfile()).email).toBe('second@example.com');
    expect((await other.listThreads()).threads!.map((t) => t.id)).toEqual(['28c0a1b2c3d4e501']);
  });

  it('moves a thread historyId on every change to it, as Gmail does, and on nothing else', async () => {
    const history = async () =>
      new Map(((await client.listThreads()).threads ?? []).map((t) => [t.id, t.historyId]));
    const [first, second, third] = inbox;
    const before = await history();
    expect(new Set(before.values()).size).toBe(before.size);
    const moved = (after: Map<string, string | undefined>) =>
      [...after].filter(([id, h]) => before.has(id) && h !== before.get(id)).map(([id]) => id);

    await client.markAsRead(first);
    await client.starThread(second);
    await client.starThread(second); // already starred: no change
    await client.sendReply(third, {
      to: 'a@example.org',
      subject: 'Re: x',
      html: '<p>x</p>',
      text: 'x',
      inReplyTo: '<m@x>',
      references: '<m@x>',
    });
    const after = await history();
    expect(moved(after).sort()).toEqual([first, second, third]);
    expect(Number(after.get(third))).toBeGreaterThan(Number(after.get(second)));
    const thread = await client.getThreadMetadata(second);
    expect((thread as { historyId?: string }).historyId).toBe(after.get(second));
  });

  it('answers late when told to', async () => {
    await control('POST', '/_fake/switches', { route: 'labels.list', latencyMs: 150 });
    const started = performance.now();
    await client.listLabels();
    expect(performance.now() - started).toBeGreaterThanOrEqual(140);
  });
});

describe('requests', () => {
  it('sends the token and a JSON Content-Type with every Gmail call, GET included, and only the token to user info', async () => {
    await client.getThread(inbox[0]);
    expect(await client.getUserProfile()).toEqual({
      email: 'me@example.com',
      name: 'Me Example',
    });
    const [gmail, userInfo] = await requests();
    expect(gmail.headers).toEqual({
      authorization: `Bearer ${token}`,
      'content-type': 'application/json',
    });
    expect(userInfo.headers).toEqual({ authorization: `Bearer ${token}` });
  });

  it('asks the token source before every request and passes its failure on unchanged', async () => {
    let asked = 0;
    const endpoints = endpointsFor({ gmailApi: fake.origin, googleApi: fake.origin });
    const counting = new GmailClient(async () => {
      asked += 1;
      return token;
    }, endpoints);
    await counting.listLabels();
    await counting.batchGetThreadMetadata([inbox[0]]);
    await counting.getUserProfile();
    expect(asked).toBe(3);
    const refused = new GmailClient(() => Promise.reject('No refresh token available'), endpoints);
    await expect(refused.listThreads()).rejects.toBe('No refresh token available');
    expect((await requests()).filter((r) => !r.batch).map((r) => r.path)).toEqual([
      `${api}/labels`,
      '/batch/gmail/v1',
      '/oauth2/v3/userinfo',
    ]);
  });

  describe('a token Gmail refuses', () => {
    // The core's renewal, counted: it hands out `renewed` for the refused token.
    const renewing = (first: string, renewed: () => string) => {
      const asked: string[] = [];
      const source = {
        current: async () => first,
        renew: async (refused: string) => {
          asked.push(refused);
          return renewed();
        },
      };
      const endpoints = endpointsFor({ gmailApi: fake.origin, googleApi: fake.origin });
      return { asked, client: new GmailClient(source, endpoints) };
    };

    it.each<[string, (c: GmailClient) => Promise<unknown>, RegExp]>([
      ['a list', (c) => c.listLabels(), /\/labels$/],
      ['a batch', (c) => c.batchGetThreadMetadata([inbox[0]]), /^\/batch\/gmail\/v1$/],
      ['the user info', (c) => c.getUserProfile(), /^\/oauth2\/v3\/userinfo$/],
      [
        'a send, stored once',
        (c) => c.sendMessage({ to: 'a@b.c', subject: 's', html: '<p>x</p>', text: 'x' }),
        /\/messages\/send$/,
      ],
    ])('%s is renewed once and sent again with the new token', async (_what, call, path) => {
      const { asked, client: refused } = renewing('revoked-token', () => token);
      await call(refused);
      expect(asked).toStrictEqual(['revoked-token']);
      // The fake's log holds the requests its mailbox took: only the one with the renewed token.
      expect((await requests()).filter((r) => !r.batch && path.test(r.path))).toHaveLength(1);
      if (path.test('/messages/send')) expect(await sent()).toHaveLength(1);
    });

    it('is renewed once only: a second refusal is the answer; other refusals renew nothing', async () => {
      const { asked, client: refused } = renewing('revoked-token', () => 'also-refused');
      await expect(refused.listLabels()).rejects.toThrow('Gmail API error: 401 Unauthorized');
      expect(asked).toStrictEqual(['revoked-token']);

      const { asked: none, client: forbidden } = renewing(token, () => token);
      await control('POST', '/_fake/switches', { route: 'labels.list', status: 403 });
      await expect(forbidden.listLabels()).rejects.toThrow('Gmail API error: 403 Forbidden');
      expect(none).toStrictEqual([]);
    });

    it('tells a renewed token refused again, renews nothing while paused, and hears Gmail accept', async () => {
      const heard: string[] = [];
      let paused = false;
      const source = {
        current: async () => 'revoked-token',
        renew: async (refused: string) => (heard.push(`renew ${refused}`), 'also-refused'),
        renewalPaused: (current: string) => (heard.push(`paused? ${current}`), paused),
        refusedAgain: (refused: string) => heard.push(`refused again ${refused}`),
        accepted: () => heard.push('accepted'),
      };
      const endpoints = endpointsFor({ gmailApi: fake.origin, googleApi: fake.origin });
      const refused = new GmailClient(source, endpoints);
      const again = refused.listLabels();
      await expect(again).rejects.toBeInstanceOf(GmailSignInRefusedError);
      await expect(again).rejects.toThrow('Gmail API error: 401 Unauthorized');
      expect(heard).toStrictEqual([
        'paused? revoked-token',
        'renew revoked-token',
        'refused again also-refused',
      ]);

      heard.length = 0;
      paused = true;
      await expect(refused.listLabels()).rejects.toBeInstanceOf(GmailSignInRefusedError);
      expect(heard).toStrictEqual(['paused? revoked-token', 'refused again revoked-token']);

      heard.length = 0;
      source.current = async () => token;
      await refused.listLabels();
      expect(heard).toStrictEqual([`paused? ${token}`, 'accepted']);
    });

    it('hears Gmail accept only on a 2xx, and a refused user-info call is told like the others', async () => {
      const heard: string[] = [];
      const source = {
        current: async () => 'revoked-token',
        renew: async () => 'also-refused',
        refusedAgain: (refused: string) => heard.push(`refused again ${refused}`),
        accepted: () => heard.push('accepted'),
      };
      const endpoints = endpointsFor({ gmailApi: fake.origin, googleApi: fake.origin });
      const refused = new GmailClient(source, endpoints);
      const profile = refused.getUserProfile();
      await expect(profile).rejects.toBeInstanceOf(GmailSignInRefusedError);
      await expect(profile).rejects.toThrow('Failed to fetch profile');
      expect(heard).toStrictEqual(['refused again also-refused']);

      heard.length = 0;
      source.current = async () => token;
      for (const status of [500, 503, 429, 403]) {
        await control('POST', '/_fake/switches', { route: 'labels.list', status });
        await expect(refused.listLabels()).rejects.toThrow(`Gmail API error: ${status}`);
      }
      expect(heard).toStrictEqual([]);
      await refused.listLabels();
      expect(heard).toStrictEqual(['accepted']);
    });

    it('passes a failed renewal on unchanged', async () => {
      const endpoints = endpointsFor({ gmailApi: fake.origin, googleApi: fake.origin });
      const source = {
        current: async () => 'revoked-token',
        renew: () => Promise.reject('Refresh request failed: timed out'),
      };
      await expect(new GmailClient(source, endpoints).listLabels()).rejects.toBe(
        'Refresh request failed: timed out',
      );
    });
  });

  it.each<[string, (c: GmailClient) => Promise<unknown>, string | RegExp]>([
    ['an unknown thread', (c) => c.getThread('ffff0000ffff0000'), 'Gmail API error: 404 Not Found'],
    ['an unknown label', (c) => c.getLabel('Label_none'), 'Gmail API error: 404 Not Found'],
    [
      'a wrong token',
      () =>
        new GmailClient(
          'wrong',
          endpointsFor({ gmailApi: fake.origin, googleApi: fake.origin }),
        ).listLabels(),
      'Gmail API error: 401 Unauthorized',
    ],
  ])('names the status of %s', async (_name, call, message) => {
    await expect(call(client)).rejects.toThrow(message);
  });

  it.each<[string, object, (c: GmailClient) => Promise<unknown>, string]>([
    [
      'a failed user-info call',
      { route: 'userinfo', status: 500 },
      (c) => c.getUserProfile(),
      'Failed to fetch profile',
    ],
    [
      'a failed batch',
      { route: 'batch', status: 500 },
      (c) => c.batchGetThreadMetadata([inbox[0]]),
      'Batch API error: 500 Internal Server Error',
    ],
    [
      'a switched list',
      { route: 'threads.list', status: 503 },
      (c) => c.listThreads(),
      'Gmail API error: 503 Service Unavailable',
    ],
  ])('reports %s', async (_name, rule, call, message) => {
    await control('POST', '/_fake/switches', rule);
    await expect(call(client)).rejects.toThrow(new Error(message));
    await expect(call(client)).resolves.toBeDefined();
  });

  it.each<[string, string | undefined, number | null]>([
    ['seconds', '30', 30_000],
    ['no header', undefined, null],
    ['a date an hour ahead', new Date(Date.now() + 3_600_000).toUTCString(), 3_600_000],
    ['a date gone by', new Date(Date.now() - 60_000).toUTCString(), null],
    ['no number', 'soon', null],
    ['a negative number', '-5', null],
  ])('a refusal carries its status and Retry-After (%s)', async (_name, retryAfter, wait) => {
    await control('POST', '/_fake/switches', { route: 'threads.list', status: 429, retryAfter });
    const failure = await client.listThreads().catch((reason: unknown) => reason);
    expect(failure).toBeInstanceOf(GmailHttpError);
    const { status, retryAfterMs } = failure as GmailHttpError;
    expect(status).toBe(429);
    // A date is read against the clock when the answer came, which is later than the test's.
    if (wait === null) expect(retryAfterMs).toBeNull();
    else expect(retryAfterMs).toSatisfy((ms: number) => ms <= wait && ms > wait - 60_000);
  });

  it('passes a dropped connection on as the platform error', async () => {
    await control('POST', '/_fake/switches', { route: 'threads.get', reset: true });
    const failure = await client.getThread(inbox[0]).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(TypeError);
    expect((failure as Error).message).not.toMatch(/Gmail API error/);
  });

  it.each([
    [
      'padded',
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
    ],
    [
      'unpadded',
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg',
    ],
  ])(
    'returns %s attachment data in the standard alphabet, padding untouched',
    async (padding, expected) => {
      await control('POST', '/_fake/attachments', { padding });
      const thread = await client.getThread(inbox[1]);
      const chart = thread.messages![0].payload!.parts![2];
      expect(await client.getAttachment(thread.messages![0].id, chart.body!.attachmentId!)).toBe(
        expected,
      );
    },
  );

  it('percent-encodes label ids and answers a delete with nothing', async () => {
    const label = await client.getLabel('Projects/Q1 plan');
    expect(label).toMatchObject({
      id: 'Projects/Q1 plan',
      type: 'user',
      threadsTotal: 1,
      threadsUnread: 1,
    });
    expect(await client.renameLabel('Projects/Q1 plan', 'Plans')).toMatchObject({ name: 'Plans' });
    await expect(client.deleteLabel('Projects/Q1 plan')).resolves.toBeUndefined();
    expect((await requests()).map((r) => `${r.method} ${r.path} ${r.body}`)).toEqual([
      `GET ${api}/labels/Projects%2FQ1%20plan `,
      `PATCH ${api}/labels/Projects%2FQ1%20plan {"name":"Plans"}`,
      `DELETE ${api}/labels/Projects%2FQ1%20plan `,
    ]);
  });

  it.each<[string, (c: GmailClient, id: string) => Promise<unknown>, string, string]>([
    ['archive', (c, id) => c.archiveThread(id), 'modify', '{"removeLabelIds":["INBOX"]}'],
    ['read', (c, id) => c.markAsRead(id), 'modify', '{"removeLabelIds":["UNREAD"]}'],
    ['unread', (c, id) => c.markAsUnread(id), 'modify', '{"addLabelIds":["UNREAD"]}'],
    ['star', (c, id) => c.starThread(id), 'modify', '{"addLabelIds":["STARRED"]}'],
    ['unstar', (c, id) => c.unstarThread(id), 'modify', '{"removeLabelIds":["STARRED"]}'],
    ['trash', (c, id) => c.trashThread(id), 'trash', ''],
  ])('%s posts to the thread', async (_name, call, action, body) => {
    await call(client, inbox[0]);
    const [request] = await requests();
    expect([request.method, request.path, request.body]).toEqual([
      'POST',
      `${api}/threads/${inbox[0]}/${action}`,
      body,
    ]);
  });
});

describe('ids', () => {
  it.each<[string, (c: GmailClient) => Promise<unknown>, string]>([
    [
      'a thread id with CR LF',
      (c) => c.getThread('aa\r\nGET /gmail/v1/users/me/labels'),
      'Invalid thread id',
    ],
    ['a thread id with a slash', (c) => c.archiveThread('../labels'), 'Invalid thread id'],
    ['an empty thread id', (c) => c.getThreadMetadata(''), 'Invalid thread id'],
    [
      'one bad id in a batch',
      (c) => c.batchGetThreadMetadata([inbox[0], 'x y']),
      'Invalid thread id',
    ],
    [
      'a reply into a bad thread',
      (c) => c.sendReply('a?b', { to: 'to@example.com', subject: 'S', html: '', text: 't' }),
      'Invalid thread id',
    ],
    ['a message id with a query', (c) => c.getMessage('abc?format=raw'), 'Invalid message id'],
    [
      'an attachment id with a slash',
      (c) => c.getAttachment(inbox[0], 'a/b'),
      'Invalid attachment id',
    ],
  ])('refuses %s before any request', async (_name, call, message) => {
    await expect(call(client)).rejects.toThrow(new Error(message));
    expect(await requests()).toEqual([]);
  });
});

describe('batch metadata', () => {
  const asked = [inbox[0], 'ffff0000ffff0000', inbox[2], inbox[1]];

  it('sends nothing for no ids', async () => {
    expect(await client.batchGetThreadMetadata([])).toEqual(new Map());
    expect(await requests()).toEqual([]);
  });

  it.each(['plain', 'quoted', 'param-after'])(
    'reads the %s answer boundary; unknown and 429 parts drop only their ids',
    async (boundary) => {
      await control('POST', '/_fake/batch', {
        boundary,
        shuffle: true,
        partStatus: { [inbox[2]]: 429 },
      });
      const threads = await client.batchGetThreadMetadata(asked);
      expect([...threads.keys()].sort()).toEqual([inbox[0], inbox[1]]);
      expect(threads.get(inbox[0])!.messages![0].payload!.headers).toEqual([
        { name: 'From', value: 'Alice Example <alice@example.org>' },
        { name: 'Subject', value: 'Lunch on Friday?' },
      ]);
      const log = await requests();
      expect(log[0].headers['content-type']).toMatch(
        /^multipart\/mixed; boundary=batch_inbox_\d+$/,
      );
      expect(log.slice(1).map((r) => r.path)).toEqual(
        asked.map(
          (id) =>
            `${api}/threads/${id}?format=metadata&metadataHeaders=From&metadataHeaders=Subject`,
        ),
      );
    },
  );

  it('fails on an answer without a boundary', async () => {
    await control('POST', '/_fake/batch', { boundary: 'missing' });
    await expect(client.batchGetThreadMetadata(asked)).rejects.toThrow(
      new Error('No boundary in batch response'),
    );
  });
});

describe('answers that do not come or cannot be read', () => {
  const limits = { requestMs: 300, transferMs: 900 };
  const limited = () =>
    new GmailClient(token, endpointsFor({ gmailApi: fake.origin, googleApi: fake.origin }), limits);
  const message = { to: 'a@example.com', subject: 'S', html: '<p>x</p>', text: 'x' };

  it.each<[string, string, (c: GmailClient) => Promise<unknown>, number]>([
    ['a list', 'threads.list', (c) => c.listThreads(), limits.requestMs],
    ['a thread', 'threads.get', (c) => c.getThread(inbox[0]), limits.requestMs],
    ['a batch', 'batch', (c) => c.batchGetThreadMetadata([inbox[0]]), limits.requestMs],
    ['the profile', 'userinfo', (c) => c.getUserProfile(), limits.requestMs],
    ['a send', 'messages.send', (c) => c.sendMessage(message), limits.transferMs],
    ['a draft', 'drafts.create', (c) => c.saveDraft(message), limits.transferMs],
  ])(
    '%s Gmail holds for ever ends at its limit, and the next call is answered',
    async (_what, route, call, limitMs) => {
      await control('POST', '/_fake/switches', { route, stall: true });
      const failure = await call(limited()).catch((reason: unknown) => reason);
      expect(failure).toBeInstanceOf(GmailTimeoutError);
      expect((failure as GmailTimeoutError).limitMs).toBe(limitMs);
      await call(limited());
    },
  );

  it.each<[string, object, (c: GmailClient) => Promise<unknown>]>([
    [
      'an HTML page',
      { route: 'threads.list', status: 200, body: '<html>Sign in</html>' },
      (c) => c.listThreads(),
    ],
    [
      'JSON cut short',
      { route: 'threads.list', status: 200, body: '{"threads":[{"id":"18c' },
      (c) => c.listThreads(),
    ],
    ['an empty body', { route: 'labels.list', status: 200, body: '' }, (c) => c.listLabels()],
    ['null', { route: 'threads.get', status: 200, body: 'null' }, (c) => c.getThread(inbox[0])],
    [
      'a list that is no list',
      { route: 'threads.list', status: 200, body: '{"threads":"none"}' },
      (c) => c.searchThreads('x'),
    ],
    [
      'a thread whose messages are no list',
      { route: 'threads.get', status: 200, body: '{"id":"a","messages":3}' },
      (c) => c.getThread(inbox[0]),
    ],
    [
      'a batch answered by an HTML page',
      { route: 'batch', status: 200, body: '<html></html>' },
      (c) => c.batchGetThreadMetadata([inbox[0]]),
    ],
    [
      'an attachment without data',
      { route: 'attachments.get', status: 200, body: '{}' },
      (c) => c.getAttachment('m1', 'a1'),
    ],
  ])('%s answered with 200 is an unreadable answer', async (_what, rule, call) => {
    await control('POST', '/_fake/switches', rule);
    await expect(call(client)).rejects.toBeInstanceOf(GmailUnreadableAnswerError);
  });
});

describe('sending', () => {
  const headerNames = (m: SentMessage) => m.headers.map((h) => h.name);

  it('writes a plain message with only the headers passed', async () => {
    await client.sendMessage({
      to: 'a@example.com',
      subject: 'Hi\r\nBcc: spy@evil.example',
      html: '<p>Hi</p>',
      text: 'Hi',
      cc: '',
      bcc: '',
    });
    const [message] = await sent();
    expect(message.headers.slice(0, 3)).toEqual([
      { name: 'To', value: 'a@example.com' },
      { name: 'Subject', value: 'HiBcc: spy@evil.example' },
      { name: 'MIME-Version', value: '1.0' },
    ]);
    expect(headerNames(message)).not.toContain('Cc');
    expect(headerNames(message)).not.toContain('Bcc');
    expect(message.threadId).toBeNull();
    expect(Object.keys(JSON.parse((await requests())[0].body))).toEqual(['raw']);
  });

  it('leaves out empty threading lines on a reply and sends it in its thread', async () => {
    await client.sendReply(inbox[0], {
      to: 'Alice <alice@example.org>',
      subject: 'Re: Lunch',
      html: '<p>Yes</p>',
      text: 'Yes',
      inReplyTo: '',
      references: '',
      cc: 'c@example.com',
      bcc: 'b@example.com',
    });
    const [message] = await sent();
    expect(message.raw.split('\r\n').slice(0, 5)).toEqual([
      'To: Alice <alice@example.org>',
      'Subject: Re: Lunch',
      'Cc: c@example.com',
      'Bcc: b@example.com',
      'MIME-Version: 1.0',
    ]);
    expect(message.threadId).toBe(inbox[0]);
    expect(Object.keys(JSON.parse((await requests())[0].body))).toEqual(['raw', 'threadId']);
  });

  it('sends a forward with its files and saves a draft as a message', async () => {
    await client.sendForward({
      to: 'x@example.com',
      subject: 'Fwd: Files',
      html: '<p>See</p>',
      text: 'See',
      attachments: [{ filename: 'résumé.pdf', mimeType: 'application/pdf', data: 'JVBERi0=' }],
    });
    await client.saveDraft({ to: 'y@example.com', subject: 'Later', html: '<p>x</p>', text: 'x' });
    const [forward, draft] = await sent();
    expect(forward.raw).toContain(
      "Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf",
    );
    expect(draft.kind).toBe('draft');
    expect(draft.headers.slice(0, 2)).toEqual([
      { name: 'To', value: 'y@example.com' },
      { name: 'Subject', value: 'Later' },
    ]);
    expect(Object.keys(JSON.parse((await requests())[1].body))).toEqual(['message']);
  });
});

describe('drafts', () => {
  it('keeps the copy lines of a saved draft and of the one that replaces it', async () => {
    const copies = { cc: 'c@example.com', bcc: 'b@example.com' };
    const id = await client.saveDraft({
      to: 'y@example.com',
      subject: 'First',
      html: '<p>1</p>',
      text: '1',
      ...copies,
    });
    await client.updateDraft(id, {
      to: 'y@example.com',
      subject: 'Second',
      html: '<p>2</p>',
      text: '2',
      ...copies,
    });
    const drafts = await sent();
    expect(drafts).toHaveLength(2);
    for (const draft of drafts)
      expect(draft.headers.filter((h) => h.name === 'Cc' || h.name === 'Bcc')).toEqual([
        { name: 'Cc', value: 'c@example.com' },
        { name: 'Bcc', value: 'b@example.com' },
      ]);
  });

  it('saves a draft, finds it by its message, replaces and deletes it', async () => {
    const id = await client.saveDraft({
      to: 'y@example.com',
      subject: 'First',
      html: '<p>1</p>',
      text: '1',
    });
    const [[messageId, listedId]] = [...(await client.listDrafts())];
    expect(listedId).toBe(id);
    const replaced = await client.updateDraft(id, {
      to: 'y@example.com',
      subject: 'Second',
      html: '<p>2</p>',
      text: '2',
    });
    expect(replaced).toBe(id);
    const [[newMessageId]] = [...(await client.listDrafts())];
    expect(newMessageId).not.toBe(messageId);
    expect((await sent()).map((m) => m.headers.find((h) => h.name === 'Subject')?.value)).toEqual([
      'First',
      'Second',
    ]);
    await client.deleteDraft(id);
    expect(await client.listDrafts()).toEqual(new Map());
    await expect(client.deleteDraft(id)).rejects.toThrow('Gmail API error: 404 Not Found');
  });

  it('refuses a draft id that could leave its path', async () => {
    await expect(client.deleteDraft('r1/../x')).rejects.toThrow('Invalid draft id');
    expect(await requests()).toEqual([]);
  });
});
