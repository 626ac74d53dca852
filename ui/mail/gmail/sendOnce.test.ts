// @vitest-environment node
// Sends through the real client against the fake Gmail, whose switches lose the answer after the
// message was stored, refuse it before, or fail the search of Sent.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startFakeGmail, type FakeGmail } from '../../../tests/fakes/fake_gmail.mjs';
import { GmailClient } from './client';
import { endpointsFor } from './endpoints';
import { sendFailureText } from './failure';
import { isInSent, newMessageId, sendOnce } from './sendOnce';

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

// One composer's message: every attempt carries the same id and shares the mailbox's memory.
function composer() {
  const messageId = newMessageId('me@example.com');
  const unconfirmed = new Set<string>();
  const message = { to: 'kim@example.com', subject: 'Once', html: '<p>Hi</p>', text: 'Hi' };
  const attempt = async (): Promise<string> => {
    try {
      await sendOnce(
        messageId,
        () => client.sendMessage({ ...message, messageId }),
        (id) => isInSent(client, id),
        unconfirmed,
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
      'not taken, the connection reset: not in Sent, the retry looks again and sends',
      [{ route: 'messages.send', reset: true }],
      [notSent, 'sent'],
      1,
      2,
    ],
    [
      'taken, and Sent not reachable: unconfirmed; the retry finds it and sends nothing',
      [
        { route: 'messages.send', reset: true, afterWork: true },
        { route: 'threads.list', reset: true },
      ],
      [unconfirmedText, 'sent'],
      1,
      2,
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
