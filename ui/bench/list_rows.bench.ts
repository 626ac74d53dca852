// How fast the mail list is built from full Gmail threads. Prints messages per second for turning
// the API's JSON text into list rows, and the time of one 1,000-row list build (rows, sort and merge
// into the list on screen, contact recording included), whose goal is at most 16 ms.
// Run: npm run bench:mail
import { afterAll, beforeAll, bench, describe } from 'vitest';
import { startFakeGmail, type FakeGmail } from '../../tests/fakes/fake_gmail.mjs';
import { GmailClient } from '../mail/gmail/client';
import { endpointsFor } from '../mail/gmail/endpoints';
import { mergeThreadLists, sortThreadSummaries, threadSummary } from '../mail/model/summary';
import { recordContact } from '../mail/stores';
import type { GmailThread, ThreadSummary } from '../mail/model/types';

const count = 1000;
let fake: FakeGmail;
let threadTexts: string[] = [];
let threads: GmailThread[] = [];
let onScreen: ThreadSummary[] = [];

// The fake's seeded threads in full form, copied under fresh ids until there are 1,000 messages.
async function fixtureThreads(): Promise<string[]> {
  const client = new GmailClient(
    fake.token,
    endpointsFor({ gmailApi: fake.origin, googleApi: fake.origin }),
  );
  const page = await client.listThreads('ALL_MAIL', undefined, 100);
  const full = await Promise.all(page.threads!.map((t) => client.getThread(t.id)));
  const singles = full.flatMap((t) =>
    t.messages!.map((m) => ({ id: t.id, snippet: t.snippet, messages: [m] })),
  );
  return Array.from({ length: count }, (_, i) => {
    const source = singles[i % singles.length];
    const id = (0x1000000000000000n + BigInt(i)).toString(16);
    return JSON.stringify({
      ...source,
      id,
      messages: [{ ...source.messages[0], id, threadId: id }],
    });
  });
}

function buildList(from: GmailThread[], cached: ThreadSummary[]): ThreadSummary[] {
  const rows: ThreadSummary[] = [];
  for (const thread of from) {
    const row = threadSummary(thread, thread.snippet ?? '');
    if (row) rows.push(row);
  }
  return mergeThreadLists(cached, sortThreadSummaries(rows), false);
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

beforeAll(async () => {
  // A user's steady state: the recent-contacts list is full.
  for (let i = 0; i < 200; i++)
    recordContact(`correspondent${i}@example.com`, `Correspondent ${i}`);
  fake = await startFakeGmail({ port: 0 });
  threadTexts = await fixtureThreads();
  threads = threadTexts.map((text) => JSON.parse(text) as GmailThread);
  onScreen = buildList(threads, []);

  const parseRuns: number[] = [];
  const buildRuns: number[] = [];
  for (let run = 0; run < 30; run++) {
    let start = performance.now();
    for (const text of threadTexts) threadSummary(JSON.parse(text) as GmailThread, '');
    parseRuns.push(performance.now() - start);
    start = performance.now();
    buildList(threads, onScreen);
    buildRuns.push(performance.now() - start);
  }
  const parseMs = median(parseRuns);
  const buildMs = median(buildRuns);
  console.log(
    `mail list: ${Math.round((count / parseMs) * 1000)} messages/s parsed from JSON into rows (median of 30)`,
  );
  console.log(
    `mail list: 1,000-row list build ${buildMs.toFixed(2)} ms (median of 30, goal <= 16 ms)`,
  );
  // The measuring is the hook's work: on a busy machine its 30 runs outlast the default 10 s, and a
  // slow figure is a figure to print, not a failed run.
}, 300_000);
afterAll(() => fake.close());

describe('mail list', () => {
  bench('1,000-row list build', () => {
    onScreen = buildList(threads, onScreen);
  });
  bench('1,000 messages from JSON text into rows', () => {
    for (const text of threadTexts) threadSummary(JSON.parse(text) as GmailThread, '');
  });
});
