// Gmail requests of an idle minute: in the real window, signed in to the demo mailbox with the
// inbox list shown, nothing is touched for 60 s while the page polls at its own pace. Prints the
// requests the fake Gmail received in that minute by kind (thread lists, thread metadata, other),
// each batch part counted as one request, and per poll; the goal is at most one list request and
// no metadata request per poll of an unchanged inbox.
import assert from 'node:assert/strict';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { startDemoFakes } from '../../../scripts/lib/demo.mjs';
import { demoProfile } from '../../fakes/fake_gmail_seed.mjs';
import { removeScratch, showInbox, signIn, sleep, startApp, waitFor } from '../harness.mjs';

const idleMs = 60_000;
// Requests closer together than this belong to one poll; polls are seconds apart.
const pollGapMs = 2_000;

const kindOf = (entry) => {
  if (entry.method === 'GET' && /\/users\/me\/threads\?/.test(entry.path)) return 'list';
  if (/\/users\/me\/threads\/[^/?]+\?format=metadata/.test(entry.path)) return 'metadata';
  return 'other';
};
const otherName = (entry) =>
  /\/batch\//.test(entry.path)
    ? 'batch'
    : `${entry.method} ${entry.path.replace(/^.*\/users\/me/, '').replace(/\?.*$/, '')}`;

function tally(entries) {
  const counts = { list: 0, metadata: 0, other: 0 };
  const others = new Map();
  for (const entry of entries) {
    const kind = kindOf(entry);
    counts[kind] += 1;
    if (kind === 'other') others.set(otherName(entry), (others.get(otherName(entry)) ?? 0) + 1);
  }
  const named = [...others].map(([name, n]) => `${name} ×${n}`).join(', ');
  return {
    ...counts,
    text: `list ${counts.list}, metadata ${counts.metadata}, other ${counts.other}${named ? ` (${named})` : ''}`,
  };
}

test(`Gmail requests of ${idleMs / 1000} idle seconds on the demo inbox`, async () => {
  const scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-idle-poll-'));
  const demo = await startDemoFakes(scratch);
  let app;
  try {
    const { token } = await demo.fakes.gmail.control('POST', '/_fake/mailbox', {
      email: demoProfile.email,
    });
    const gmailLog = () => demo.fakes.gmail.control('GET', '/_fake/log', undefined, token);
    app = await startApp({ env: demo.environment });
    await app.setWindowRect({ width: 1400, height: 1000 });
    await signIn(app, { followConsent: false });
    const rows = await showInbox(app, { rows: 40 });
    // The first loads are over once the log stops growing.
    let seen = { count: -1, at: Date.now() };
    await waitFor(
      async () => {
        const count = (await gmailLog()).length;
        if (count !== seen.count) seen = { count, at: Date.now() };
        return Date.now() - seen.at > 1_000;
      },
      { timeout: 30_000, interval: 200, what: 'the first loads to end' },
    );

    await demo.fakes.gmail.control('DELETE', '/_fake/log', undefined, token);
    const started = Date.now();
    await sleep(idleMs);
    const idle = (await gmailLog()).filter((entry) => entry.at - started < idleMs);
    const visibility = await app.execute('return document.visibilityState;');

    const polls = [];
    for (const entry of [...idle].sort((a, b) => a.at - b.at)) {
      const last = polls.at(-1);
      if (last && entry.at - last.at < pollGapMs) last.entries.push(entry);
      else polls.push({ at: entry.at, entries: [entry] });
    }
    assert.ok(polls.length > 0, 'the page polled while idle');
    const total = tally(idle);
    console.log(
      `idle ${idleMs / 1000} s on the demo inbox (${rows} rows, page ${visibility}): ` +
        `${idle.length} Gmail requests in ${polls.length} polls: ${total.text}`,
    );
    for (const [i, poll] of polls.entries())
      console.log(
        `  poll ${i + 1} at +${((poll.at - started) / 1000).toFixed(1)} s: ${tally(poll.entries).text}`,
      );
    console.log(
      `  per poll: list ${(total.list / polls.length).toFixed(1)}, metadata ` +
        `${(total.metadata / polls.length).toFixed(1)}, other ${(total.other / polls.length).toFixed(1)} ` +
        `(goal: list ≤ 1, metadata 0)`,
    );
  } finally {
    await app?.quit();
    demo.fakes.stop();
    await removeScratch(scratch);
  }
});
