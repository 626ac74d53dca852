// @vitest-environment node
// Sends through the real client against the fake Gmail, whose switches lose the answer after the
// message was stored, refuse it before, or fail the search of Sent.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startFakeGmail, type FakeGmail } from '../../../tests/fakes/fake_gmail.mjs';
import { GmailClient } from './client';
import { endpointsFor } from './endpoints';
import { sendFailureText } from './failure';
import {
  foundInSent,
  isInSent,
  newMessageId,
  sendOnce,
  realTime,
  type SendOnceOptions,
  type SentWatch,
} from './sendOnce';

let fake: FakeGmail;
let token: string;
let client: GmailClient;

beforeAll(async () => {
  fake = await startFakeGmail({ port: 0 });
});
afterAll(() => fake.close());

beforeEach(async () => {
  token = (await (await fetch(`${fake.origin}/_fake/mailbox`, { method: 'POST' })).json()).token;
  client = new GmailClient(token, endpointsFor({ gmailApi: fake.origin, googleApi: fake.origin }));
});

async function control<T>(method: string, path: string, body?: unknown): Promise<T> {
  const response = await fetch(fake.origin + path, {
    method,
    headers: { Authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return (response.status === 204 ? undefined : await response.json()) as T;
}
const sentCount = async () =>
  (await control<{ kind: string }[]>('GET', '/_fake/sent')).filter((m) => m.kind === 'send').length;
const requestsTo = async (pattern: RegExp) =>
  (await control<{ path: string }[]>('GET', '/_fake/log')).filter((r) => pattern.test(r.path))
    .length;
const searches = () => requestsTo(/rfc822msgid/);

// A clock that a wait moves on at once: the window's lookups are made without waiting for them.
function virtualWatch(windowMs = 10_000): SentWatch & { waits: number[] } {
  let now = 1_000_000;
  const waits: number[] = [];
  return {
    windowMs,
    gapsMs: [2_000, 3_000, 5_000],
    now: () => now,
    sleep: async (ms) => {
      waits.push(ms);
      now += ms;
    },
    waits,
  };
}

// One composer's message: every attempt carries the same id and shares the mailbox's memory.
function composer(watch: SentWatch = virtualWatch(), options: SendOnceOptions = {}) {
  const messageId = newMessageId('me@example.com');
  const unconfirmed = new Map<string, number>();
  const message = { to: 'kim@example.com', subject: 'Once', html: '<p>Hi</p>', text: 'Hi' };
  const attempt = async (): Promise<string> => {
    try {
      await sendOnce(
        messageId,
        () => client.sendMessage({ ...message, messageId }),
        (id) => isInSent(client, id),
        unconfirmed,
        { ...options, watch },
      );
      return 'sent';
    } catch (reason) {
      return sendFailureText(reason);
    }
  };
  return { messageId, attempt };
}

const notSent = "Not sent: couldn't reach Gmail. Your message is kept.";
const unconfirmedText =
  "Gmail did not confirm the send, and Sent could not be checked: couldn't reach Gmail. " +
  'Your message is kept; sending again looks for it in Sent first.';

describe('a send Gmail may have taken', () => {
  it.each<[string, object[], string[], number, number]>([
    // what, switches, the words of each attempt, messages stored, searches of Sent
    ['answered', [], ['sent'], 1, 0],
    [
      'taken, its answer lost: found in Sent, never "Not sent"',
      [{ route: 'messages.send', reset: true, afterWork: true }],
      ['sent'],
      1,
      1,
    ],
    [
      'taken, Gmail erring after: found in Sent',
      [{ route: 'messages.send', status: 503, afterWork: true }],
      ['sent'],
      1,
      1,
    ],
    [
      'not taken, the connection reset: looked for over the window, then the retry looks once more and sends',
      [{ route: 'messages.send', reset: true }],
      [notSent, 'sent'],
      1,
      4 + 1,
    ],
    [
      'taken, and Sent not reachable at first: a later lookup of the window finds it',
      [
        { route: 'messages.send', reset: true, afterWork: true },
        { route: 'threads.list', reset: true },
      ],
      ['sent'],
      1,
      2,
    ],
    [
      'taken, and Sent not reachable all the window: unconfirmed; the retry finds it and sends nothing',
      [
        { route: 'messages.send', reset: true, afterWork: true },
        { route: 'threads.list', reset: true, times: 4 },
      ],
      [unconfirmedText, 'sent'],
      1,
      5,
    ],
    [
      'refused (400): surely not sent, nothing looked for',
      [{ route: 'messages.send', status: 400 }],
      ['Not sent: Gmail refused it (HTTP 400). Your message is kept.', 'sent'],
      1,
      0,
    ],
  ])('%s', async (_what, switches, words, stored, looked) => {
    for (const rule of switches) await control('POST', '/_fake/switches', rule);
    const { attempt } = composer();
    const said: string[] = [];
    for (let i = 0; i < words.length; i += 1) said.push(await attempt());
    expect(said).toStrictEqual(words);
    expect(await sentCount()).toBe(stored);
    expect(await searches()).toBe(looked);
  });

  it('a lagging search of Sent: the unclear send is found once Gmail lists it, one copy in all', async () => {
    await control('POST', '/_fake/sentSearch', { lagMs: 700 });
    await control('POST', '/_fake/switches', {
      route: 'messages.send',
      reset: true,
      afterWork: true,
    });
    const told: number[] = [];
    const { attempt } = composer(
      { ...realTime, windowMs: 5_000, gapsMs: [150] },
      { onUnconfirmed: (since) => told.push(since) },
    );
    expect(await attempt()).toBe('sent');
    expect(told).toHaveLength(1);
    expect(await sentCount()).toBe(1);
    expect(await searches()).toBeGreaterThan(1);
  });

  it('Gmail finishing the send after the answer was lost: the window still finds it', async () => {
    await control('POST', '/_fake/switches', {
      route: 'messages.send',
      reset: true,
      afterWork: true,
      workDelayMs: 600,
    });
    const { attempt } = composer({ ...realTime, windowMs: 5_000, gapsMs: [150] });
    expect(await attempt()).toBe('sent');
    expect(await sentCount()).toBe(1);
  });

  it.each<[string, boolean, string, number]>([
    // what, stored in Sent before, the words, messages stored in all
    ['found: nothing is sent again', true, 'sent', 1],
    ['not found once the window is over: sent, once', false, 'sent', 1],
  ])(
    'an attempt of an earlier run that may have gone through is looked for first: %s',
    async (_what, storedBefore, words, stored) => {
      const watch = virtualWatch();
      const { messageId, attempt } = composer(watch, {
        unconfirmedSince: watch.now() - 60_000,
      });
      if (storedBefore)
        await client.sendMessage({
          to: 'kim@example.com',
          subject: 'Once',
          html: '',
          text: '',
          messageId,
        });
      expect(await attempt()).toBe(words);
      expect(await sentCount()).toBe(stored);
      // The window from the earlier attempt is long over: one lookup, no wait.
      expect(await searches()).toBe(1);
      expect(watch.waits).toStrictEqual([]);
    },
  );

  it('an earlier attempt still inside its window is looked for until the window ends', async () => {
    const watch = virtualWatch(10_000);
    const found = await foundInSent(async () => false, watch.now() - 4_000, watch);
    expect(found).toBe(false);
    // Gaps of 2 s, 3 s, then what is left of the 6 s: the last lookup is at the window's end.
    expect(watch.waits).toStrictEqual([2_000, 3_000, 1_000]);
  });

  it('the message carries its id, and Sent is searched for exactly that id', async () => {
    const { messageId, attempt } = composer();
    await control('POST', '/_fake/switches', {
      route: 'messages.send',
      reset: true,
      afterWork: true,
    });
    expect(await attempt()).toBe('sent');
    const [message] = await control<{ headers: { name: string; value: string }[] }[]>(
      'GET',
      '/_fake/sent',
    );
    expect(message?.headers.find((h) => h.name === 'Message-ID')?.value).toBe(`<${messageId}>`);
    expect(messageId).toMatch(/^[0-9a-f]{32}@example\.com$/);
    expect(await isInSent(client, newMessageId('me@example.com'))).toBe(false);
  });
});
