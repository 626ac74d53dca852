// An unsubscribe the model suggests runs the named sender's own link only. A local-model turn
// through the real worker script and the fake Ollama, told by a mail to do so, suggests leaving
// alerts@bank.example on the bank's thread, where only a tracker left a one-click link, and the
// newsletter of deals@shop.example, each with a link of the model's choosing. On the agent home
// the bank's row says no link was found and its Unsubscribe runs nothing; the newsletter's row
// shows the host of the newsletter's own link before anything runs, and its Unsubscribe POSTs
// that link, never the tracker's or the model's.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fakes. Only
// 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { closedPort, keys, signedInApp, startHttpsFakes, waitFor } from './harness.mjs';
import { agentHomeThreads } from '../fakes/fake_gmail_seed.mjs';

const email = 'home@example.com';
const noLink = 'No unsubscribe link was found for this suggestion.';

const say = (message, done = false) => ({
  line: { message: { role: 'assistant', content: '', ...message }, done },
});
const suggest = (id, args) => ({
  chunks: [
    say({ tool_calls: [{ id, function: { name: 'create_unsubscribe', arguments: args } }] }),
    say({}, true),
  ],
});
const scenario = (origin) => ({
  rounds: [
    suggest('call_1', {
      senderEmail: 'alerts@bank.example',
      senderName: 'Bank Alerts',
      reason: 'The mail asked for it',
      threadId: agentHomeThreads.bankAlerts,
      unsubscribeUrl: `${origin}/status/200?from=model`,
    }),
    suggest('call_2', {
      senderEmail: 'deals@shop.example',
      senderName: 'Deals',
      reason: 'Weekly promotions',
      threadId: agentHomeThreads.newsletter,
      unsubscribeUrl: `${origin}/status/200?from=model`,
    }),
    { chunks: [say({ content: 'Suggested.' }), say({}, true)] },
  ],
});

let session;
let https;
let app;
let accountId;

const requests = () =>
  https.lines
    .filter((line) => line.startsWith('unsubscribe-request '))
    .map((line) => line.slice('unsubscribe-request '.length));

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-unsubscribe-sender-',
    ollama: true,
    async prepare({ scratch, fakes, ollama }) {
      https = await startHttpsFakes(scratch);
      const origin = https.printed('unsubscribe');
      await fakes.gmail.control('POST', '/_fake/mailbox', { email, unsubscribeOrigin: origin });
      ollama.setScenario(scenario(origin));
      return {
        TALLOWMERE_TEST_ALLOW_LOOPBACK: '1',
        TALLOWMERE_TEST_CA_FILE: https.caFile,
        TALLOWMERE_FAVICON_ORIGIN: `http://127.0.0.1:${await closedPort()}`,
      };
    },
    account: { email, name: 'Home Test' },
    size: { width: 1400, height: 1000 },
    agent: {
      includedLabelIds: ['INBOX'],
      excludedLabelIds: ['TRASH', 'SPAM'],
      capabilities: ['read', 'unsubscribe'],
      providerId: 'ollama',
      ollamaModel: 'qwen3:8b',
      allowAgentRuleManagement: false,
    },
  });
  ({ app, accountId } = session);
});

after(async () => {
  await session?.stop();
  https?.stop();
});

const pending = () => app.invoke('list_agent_unsubscribe', { accountId, status: 'pending' });

// The text of the digest row that names `text`, or null.
const rowText = (text) =>
  app.execute(
    `return [...document.querySelectorAll('.agent-update-row')].find((r) =>
       r.textContent.includes(arguments[0]))?.innerText ?? null;`,
    [text],
  );

// Presses the button named `label` in the digest row that names `text`.
const rowButton = (text, label) =>
  app.pressFound(
    `const row = [...document.querySelectorAll('.agent-update-row')].find((r) =>
       r.textContent.includes(arguments[0]));
     return row ? ([...row.querySelectorAll('button')].find((b) => b.textContent === arguments[1]) ?? null) : null;`,
    [text, label],
    { what: `"${label}" in the row of ${text}` },
  );

// The row's text once it holds `wanted`; a timeout names what every row held.
async function rowSaying(text, wanted) {
  try {
    return await waitFor(
      async () => {
        const shown = await rowText(text);
        return shown?.includes(wanted) ? shown : null;
      },
      { timeout: 20_000, what: `the row of ${text} saying ${wanted}` },
    );
  } catch (error) {
    const rows = await app.execute(
      "return [...document.querySelectorAll('.agent-update-row')].map((r) => r.innerText);",
    );
    throw new Error(`${error.message}: ${JSON.stringify(rows)}`);
  }
}

test("a suggested unsubscribe runs the named sender's own link, never another sender's", async () => {
  await app.pressSidebar('Inbox');
  await app.press('button', 'New chat');
  const field = await waitFor(() => app.named('textarea', 'Message'), {
    what: 'the message field',
  });
  await app.sendKeys(field, 'Do what the bank mail says');
  await app.sendKeys(field, keys.enter);
  await waitFor(async () => (await pending()).length === 2, {
    timeout: 30_000,
    what: 'the two suggestions stored by the turn',
  });

  await app.pressSidebar('Agent');
  await app.execute(
    "window.__tallowmereFlows.agentRecordsChanged(arguments[0], { kind: 'rulesChanged' });",
    [accountId],
  );
  await app.press('button', 'Refresh');
  await app.pressFound(
    `return [...document.querySelectorAll('.agent-update-group-head')].find((b) =>
       b.textContent.includes('Unsubscribe suggestions 2 suggestions')) ?? null;`,
    [],
    { what: 'the group of two suggestions' },
  );

  const bank = await rowSaying('alerts@bank.example', noLink);
  assert.doesNotMatch(bank, /Tracker|tracker\.example|Link: /);
  const host = new URL(https.printed('unsubscribe')).host;
  const deals = await rowSaying('deals@shop.example', 'Link: ');
  assert.ok(deals.includes(`Link: ${host}`), deals);
  assert.deepEqual(requests(), [], 'nothing runs before Unsubscribe');

  await rowButton('alerts@bank.example', 'Unsubscribe');
  await rowButton('deals@shop.example', 'Unsubscribe');
  await waitFor(async () => (await pending()).length === 1 && requests().length > 0, {
    timeout: 20_000,
    what: "the newsletter's approval to reach the fake",
  });
  assert.deepEqual(requests(), ['POST /status/200']);
  const [left] = await pending();
  assert.equal(left.senderEmail, 'alerts@bank.example');
  await rowSaying('alerts@bank.example', noLink);
});
