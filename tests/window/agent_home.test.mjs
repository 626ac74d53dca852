// The agent home in the real window, on the shared mail stand-ins: an unsubscribe suggestion whose
// source thread carries a one-click header is approved from the home and its POST reaches the
// HTTPS unsubscribe fake (in the fake_gmail_modify program) at that header's link, not at the link
// the model stored; a suggestion with only a model-chosen link stays pending and says why; e in
// the review panel, and e inside its mail frame, each archive the item's thread and clear it.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fakes. Only
// 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { closedPort, signedInApp, startHttpsFakes, waitFor } from './harness.mjs';
import { agentHomeThreads } from '../fakes/fake_gmail_seed.mjs';

const email = 'home@example.com';

let session;
let fakes;
let unsubscribeFake;
let app;
let accountId;
let token;

async function startUnsubscribeFake(scratch) {
  const fake = await startHttpsFakes(scratch);
  return {
    ...fake,
    origin: () => fake.printed('unsubscribe'),
    requests: () =>
      fake.lines
        .filter((line) => line.startsWith('unsubscribe-request '))
        .map((line) => line.slice('unsubscribe-request '.length)),
  };
}

const press = (script, args, what) => app.pressFound(script, args, { what });

// The button named `label` in the digest row that mentions `text`.
const rowButton = (text, label) =>
  press(
    `const row = [...document.querySelectorAll('.agent-update-row')].find((r) =>
       r.textContent.includes(arguments[0]));
     return row ? ([...row.querySelectorAll('button')].find((b) => b.textContent === arguments[1]) ?? null) : null;`,
    [text, label],
    `"${label}" in the row of ${text}`,
  );

const buttonNamed = (name) => app.press('button', name);

const pending = () => app.invoke('list_agent_unsubscribe', { accountId, status: 'pending' });

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-agent-home-',
    async prepare({ scratch, fakes: mailFakes }) {
      unsubscribeFake = await startUnsubscribeFake(scratch);
      const origin = unsubscribeFake.origin();
      ({ token } = await mailFakes.gmail.control('POST', '/_fake/mailbox', {
        email,
        unsubscribeOrigin: origin,
      }));
      return {
        TALLOWMERE_TEST_ALLOW_LOOPBACK: '1',
        TALLOWMERE_TEST_CA_FILE: unsubscribeFake.caFile,
        TALLOWMERE_FAVICON_ORIGIN: `http://127.0.0.1:${await closedPort()}`,
      };
    },
    account: { email, name: 'Home Test' },
    size: { width: 1400, height: 1000 },
    // Saved behind the page's back: the page reads the configuration again on its agent-data
    // event, raised by each test once it has stored its records.
    agent: {
      includedLabelIds: ['INBOX'],
      excludedLabelIds: ['TRASH', 'SPAM'],
      capabilities: ['read', 'unsubscribe'],
      providerId: 'codex',
    },
  });
  ({ app, fakes, accountId } = session);
  assert.equal(accountId, `gmail:${email}`);
});

after(async () => {
  await session?.stop();
  unsubscribeFake?.stop();
});

test('an unsubscribe suggestion approved from the home reaches the HTTPS fake', async () => {
  const origin = unsubscribeFake.origin();
  const seed = (args) =>
    app.invoke('test_seed_unsubscribe_suggestion', { accountId, arguments: args });
  const fromThread = await seed({
    senderName: 'Deals',
    senderEmail: 'deals@shop.example',
    reason: 'Weekly promotions you never open',
    threadId: agentHomeThreads.newsletter,
    unsubscribeUrl: `${origin}/status/404`,
  });
  const madeUp = await seed({
    senderEmail: 'ghost@nowhere.example',
    reason: 'A sender the model made up',
    unsubscribeUrl: `${origin}/status/201`,
  });
  await app.execute(
    "window.__tallowmereFlows.agentRecordsChanged(arguments[0], { kind: 'rulesChanged' });",
    [accountId],
  );

  await buttonNamed('Refresh');
  await press(
    `return [...document.querySelectorAll('.agent-update-group-head')].find((b) =>
       b.textContent.includes('Unsubscribe suggestions 2 suggestions')) ?? null;`,
    [],
    'the group of two suggestions',
  );
  // Favicons from the dead origin fail: every tile shows initials.
  await waitFor(
    () =>
      app.execute(
        `const tiles = [...document.querySelectorAll('.agent-update-row .agent-sender-tile')];
         return tiles.length === 2 && tiles.every((t) => t.textContent === 'T');`,
      ),
    { what: 'the initials of both rows' },
  );

  await rowButton('ghost@nowhere.example', 'Unsubscribe');
  await waitFor(
    () =>
      app.execute(
        "return document.body.innerText.includes('No unsubscribe link was found for this suggestion.');",
      ),
    { what: 'the no-link text' },
  );
  assert.deepEqual(
    (await pending()).map((s) => s.id).sort(),
    [fromThread.unsubscribeId, madeUp.unsubscribeId].sort(),
  );

  await rowButton('deals@shop.example', 'Unsubscribe');
  await waitFor(
    async () => (await pending()).length === 1 && unsubscribeFake.requests().length > 0,
    { timeout: 20_000, what: 'the approval to reach the fake' },
  );
  assert.deepEqual(unsubscribeFake.requests(), ['POST /status/200']);
  assert.deepEqual(
    (await pending()).map((s) => s.id),
    [madeUp.unsubscribeId],
  );
  const completed = await app.invoke('list_agent_unsubscribe', { accountId, status: 'completed' });
  assert.deepEqual(
    completed.map((s) => s.id),
    [fromThread.unsubscribeId],
  );
});

// The threads the page archived since the log was cleared.
async function archived() {
  const log = await fakes.gmail.control('GET', '/_fake/log', undefined, token);
  return log.flatMap((entry) => {
    const found = /\/threads\/([^/?]+)\/modify$/.exec(entry.path);
    if (!found || entry.method !== 'POST') return [];
    // Selecting an item also marks its thread read: only the inbox removals count here.
    const body = JSON.parse(entry.body);
    return body.removeLabelIds?.includes('INBOX') ? [[found[1], body]] : [];
  });
}

const openItems = async () =>
  (await app.invoke('list_agent_action_item', { accountId })).map((item) => item.title);

// Resolves once the review panel shows the mail of `bodyId` in its frame.
const panelShowing = (bodyId) =>
  waitFor(
    () =>
      app.execute(
        `const frame = document.querySelector('.review-panel .email-frame-inner iframe');
         return frame?.parentElement.style.opacity === '1' &&
           frame.contentDocument?.getElementById(arguments[0]) !== null;`,
        [bodyId],
      ),
    { timeout: 20_000, what: `the review panel showing #${bodyId}` },
  );

test('e in the review panel and e inside its mail frame each archive and clear the item', async () => {
  const chat = await app.invoke('create_chat_record', { accountId });
  const asked = await app.invoke('add_message', {
    accountId,
    chatId: chat.id,
    role: 'user',
    content: 'What needs me?',
  });
  const flag = (threadId, title, priority) =>
    app.invoke('execute_agent_runtime_tool', {
      accountId,
      chatId: chat.id,
      userMessageId: asked.id,
      approvalMode: 'auto',
      toolName: 'tallowmere_create_action_item',
      arguments: { source: 'gmail', sourceId: threadId, threadId, kind: 'review', priority, title },
    });
  await flag(agentHomeThreads.contract, 'Sign the contract', 60);
  await flag(agentHomeThreads.invoice, 'Pay the invoice', 40);
  assert.deepEqual(await openItems(), ['Sign the contract', 'Pay the invoice']);
  await fakes.gmail.control('DELETE', '/_fake/log', undefined, token);
  await app.execute(
    "window.__tallowmereFlows.agentRecordsChanged(arguments[0], { kind: 'rulesChanged' });",
    [accountId],
  );
  await buttonNamed('Refresh');

  await press(
    `return document.querySelector('.agent-attention-row[aria-label="Sign the contract"]');`,
    [],
    'the first attention row',
  );
  await panelShowing('contract-body');
  await press(`return document.querySelector('.review-panel .review-subject');`, [], 'the subject');
  await app.typeKeys('e');
  await waitFor(async () => (await openItems()).length === 1, { what: 'the first item resolved' });
  assert.deepEqual(await openItems(), ['Pay the invoice']);
  await waitFor(async () => (await archived()).length === 1, { what: 'the first archive' });
  assert.deepEqual(await archived(), [[agentHomeThreads.contract, { removeLabelIds: ['INBOX'] }]]);

  // The selection moved on to the remaining item; a key pressed in its mail acts the same.
  await panelShowing('invoice-body');
  await press(
    `return document.querySelector('.review-panel .email-frame-inner iframe');`,
    [],
    'the mail frame',
  );
  await app.typeKeys('e');
  await waitFor(async () => (await openItems()).length === 0, { what: 'the second item resolved' });
  await waitFor(async () => (await archived()).length === 2, { what: 'the second archive' });
  assert.deepEqual((await archived())[1], [
    agentHomeThreads.invoice,
    { removeLabelIds: ['INBOX'] },
  ]);
});
