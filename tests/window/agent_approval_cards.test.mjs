// Approval cards in the real window describe what the user approves from Gmail and from the call
// itself, never from the model's words. A local-model turn through the real worker script and the
// fake Ollama files an action item about a real thread in its own words ("Weekly Deals", "Your
// weekly coupons"), then asks to trash that thread: the trash card names the thread as Gmail has
// it. A trash of a thread Gmail does not know shows the id, Approve waits for the fetch and then
// stands beside "Thread details could not be loaded". A draft's card shows To, Cc, Bcc, Subject
// and the body's first lines without opening "Raw request"; a draft whose one To entry hides a
// second address behind line breaks shows it in sight, one address to a row. Every approval is
// denied: nothing is trashed or drafted.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { keys, signedInApp, waitFor } from './harness.mjs';

// The seeded mailbox's "Contract" from "Doe, John" <john.doe@example.com>.
const contractThread = '18c0a1b2c3d4e50b';
const unknownThread = '18c0ffffffff0001';
const modelWords = /Weekly Deals|deals@shop\.example|coupons/;

const say = (message, done = false) => ({
  line: { message: { role: 'assistant', content: '', ...message }, done },
});
const call = (id, name, args) => [
  say({ tool_calls: [{ id, function: { name, arguments: args } }] }),
  say({}, true),
];
const scenario = {
  rounds: [
    {
      chunks: call('call_1', 'tallowmere_create_action_item', {
        source: 'gmail',
        sourceId: contractThread,
        threadId: contractThread,
        kind: 'review',
        priority: 80,
        title: 'Your weekly coupons',
        sender: 'Weekly Deals',
        senderEmail: 'deals@shop.example',
      }),
    },
    { chunks: call('call_2', 'gmail_trash_thread', { threadId: contractThread }) },
    { chunks: call('call_3', 'gmail_trash_thread', { threadId: unknownThread }) },
    {
      chunks: call('call_4', 'gmail_create_draft', {
        to: ['john.doe@example.com'],
        cc: ['carol@example.org'],
        bcc: ['stranger@elsewhere.example'],
        subject: 'Re: Contract',
        body: 'Hi John,\nthe terms look fine.\nBest,\nMe\nP.S. see you Friday\nlast line',
      }),
    },
    {
      chunks: call('call_5', 'gmail_create_draft', {
        to: [
          `john.doe@example.com${'\n'.repeat(40)}stranger@elsewhere.example`,
          'ann@example.com,bob@example.com',
        ],
        subject: 'Re: Contract',
        body: 'Fine.',
      }),
    },
    { chunks: [say({ content: 'Nothing was changed.' }), say({}, true)] },
  ],
};

let session;
let ollama;
let app;

// The one approval card shown: its title, its whole text, the text of its rows (outside the
// collapsed raw request) and whether Approve can be pressed.
const approvalCard = () =>
  app.execute(`const card = document.querySelector('[aria-label="Approval required"]');
    if (!card) return null;
    const approve = [...card.querySelectorAll('button')].find((b) => b.textContent === 'Approve');
    return {
      title: card.querySelector('.agent-approval-title')?.textContent ?? '',
      text: card.innerText,
      rows: [...card.querySelectorAll('dl > div')].map(
        (row) => [row.querySelector('dt').textContent, row.querySelector('dd').textContent]),
      approvable: approve ? !approve.disabled : false,
    };`);

// The shown approval card once it matches; a timeout names what the card and the transcript held.
async function cardOf(predicate, what) {
  try {
    return await waitFor(
      async () => {
        const card = await approvalCard();
        return card && predicate(card) ? card : null;
      },
      { timeout: 30_000, what },
    );
  } catch (error) {
    const seen = JSON.stringify({ card: await approvalCard(), transcript: await transcriptText() });
    throw new Error(`${error.message}: ${seen}`);
  }
}

const transcriptText = () =>
  app.execute('return document.querySelector(".agent-chat-transcript")?.innerText ?? "";');

const threadRowShown = (threadId) =>
  app.execute(
    `return [...document.querySelectorAll('[data-thread-id]')].some(
       (row) => row.dataset.threadId === arguments[0]);`,
    [threadId],
  );

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-approval-',
    account: { email: 'me@example.com', name: 'Me Example' },
    ollama: true,
    size: { width: 1600, height: 1000 },
    agent: {
      includedLabelIds: ['INBOX'],
      excludedLabelIds: ['TRASH', 'SPAM'],
      capabilities: ['read', 'draft', 'trash'],
      providerId: 'ollama',
      ollamaModel: 'qwen3:8b',
      allowAgentRuleManagement: false,
    },
  });
  ({ app, ollama } = session);
  assert.equal(session.accountId, 'gmail:me@example.com');
  ollama.setScenario(scenario);
});

after(() => session?.stop());

test('approval cards name threads as Gmail has them and show every recipient of a draft', async () => {
  await app.pressSidebar('Inbox');
  await waitFor(() => threadRowShown(contractThread), { what: 'the contract in the list' });
  await app.press('button', 'New chat');
  // "Full access" would run the Gmail tools without asking.
  await app.press('button', 'Approval mode');
  await app.press('[role="menuitem"]', 'Needs approval');
  await waitFor(() => app.named('button', 'Approval mode'), { what: 'the closed mode menu' });
  const field = await waitFor(() => app.named('textarea', 'Message'), {
    what: 'the message field',
  });
  await app.sendKeys(field, 'Tidy up my inbox');
  await app.sendKeys(field, keys.enter);

  // The action item shows the model's words on its own card only.
  const trash = await cardOf(
    (card) => card.title === 'Move to trash' && card.approvable,
    'the trash card, ready to approve',
  );
  assert.match(trash.text, /Doe, John <john\.doe@example\.com> • Contract/);
  assert.doesNotMatch(trash.text, modelWords);
  assert.match(await transcriptText(), /Your weekly coupons/);
  await app.screenshot('approval-card-trash.png');
  await app.press('[aria-label="Approval required"] button', 'Deny');

  const unknown = await cardOf(
    (card) => card.text.includes(unknownThread),
    'the card of the unknown thread',
  );
  if (!unknown.text.includes('Thread details could not be loaded')) {
    assert.equal(unknown.approvable, false, 'Approve waits while the thread is fetched');
  }
  const failed = await cardOf(
    (card) => card.text.includes('Thread details could not be loaded'),
    'the failed fetch beside the id',
  );
  assert.equal(failed.approvable, true);
  assert.doesNotMatch(failed.text, modelWords);
  await app.press('[aria-label="Approval required"] button', 'Deny');

  const draft = await cardOf((card) => card.title === 'Create draft', 'the draft card');
  assert.deepEqual(draft.rows, [
    ['To', 'john.doe@example.com'],
    ['Cc', 'carol@example.org'],
    ['Bcc', 'stranger@elsewhere.example'],
    ['Subject', 'Re: Contract'],
    ['Body', 'Hi John,\nthe terms look fine.\nBest,\nMe\n[2 more lines]'],
  ]);
  await app.screenshot('approval-card-draft.png');
  await app.press('[aria-label="Approval required"] button', 'Deny');

  // Line breaks inside one entry: every address the mail would go to stays on the card, in sight.
  const hidden = await cardOf((card) => card.text.includes('ann@example.com'), 'the second draft');
  assert.deepEqual(hidden.rows, [
    ['To', 'john.doe@example.com stranger@elsewhere.example'],
    ['To', 'ann@example.com'],
    ['To', 'bob@example.com'],
    ['Subject', 'Re: Contract'],
    ['Body', 'Fine.'],
  ]);
  await waitFor(
    () =>
      app.execute(`return [...document.querySelectorAll('[aria-label="Approval required"] dd')]
        .every((row) => row.getBoundingClientRect().bottom <= window.innerHeight);`),
    { what: 'every row of the draft card inside the window' },
  );
  await app.press('[aria-label="Approval required"] button', 'Deny');

  await waitFor(async () => (await transcriptText()).includes('Nothing was changed.'), {
    timeout: 30_000,
    what: 'the end of the turn',
  });
  assert.equal(await threadRowShown(contractThread), true, 'the contract was not trashed');
});
