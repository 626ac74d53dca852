// Approval cards answered by keys alone in the real window, through the real worker script and the
// fake Ollama. A card that appears while nothing is being typed takes the focus itself, never on
// Approve, so a stray Enter answers nothing; Tab then reaches Deny, and Enter presses only it.
// A rule card's text is opened with Edit, takes typing, is put back by Escape and kept by Done,
// and Approve stores what was typed. Enter, e and # on a card act on nothing else: the list behind
// the chat's tab opens, archives and trashes nothing. Space presses Approve, and once the turn has
// ended the focus is back in the message field.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { keys, signedInApp, waitFor } from './harness.mjs';

// The seeded mailbox's "Contract" from "Doe, John" <john.doe@example.com>.
const contractThread = '18c0a1b2c3d4e50b';
const proposed = 'Archive newsletters.';

const say = (message, done = false) => ({
  line: { message: { role: 'assistant', content: '', ...message }, done },
});
const call = (id, name, args) => [
  say({ tool_calls: [{ id, function: { name, arguments: args } }] }),
  say({}, true),
];

let session;
let ollama;
let app;
let accountId;

// What has the focus: its tag, its accessible name, its value and whether it is read-only.
const focused = () =>
  app.execute(`const e = document.activeElement;
    return e ? { tag: e.tagName, name: e.getAttribute('aria-label') ?? e.textContent.trim(),
      value: e.value ?? null, readOnly: e.readOnly ?? null } : null;`);

const focusIs = (name, what) =>
  waitFor(async () => (await focused())?.name === name, { timeout: 30_000, what });

const cardShown = (label) =>
  app.execute(`return document.querySelector('[aria-label="' + arguments[0] + '"]') !== null;`, [
    label,
  ]);

const rowCount = () => app.execute('return document.querySelectorAll("[data-thread-id]").length;');

const eventsOf = async (type) => (await app.agentEvents()).filter((event) => event.type === type);

// Presses Tab (or Shift+Tab) until the focus is named `name`, at most `limit` times.
async function tabTo(name, { back = false, limit = 12 } = {}) {
  const met = [];
  for (let step = 0; step < limit; step += 1) {
    await app.typeKeys(back ? [keys.shift, keys.tab] : keys.tab);
    const now = await focused();
    met.push(now?.name);
    if (now?.name === name) return;
  }
  throw new Error(`Tab never reached ${name}: ${JSON.stringify(met)}`);
}

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-approval-keys-',
    account: { email: 'me@example.com', name: 'Me Example' },
    ollama: true,
    size: { width: 1400, height: 900 },
    agent: {
      includedLabelIds: ['INBOX'],
      excludedLabelIds: ['TRASH', 'SPAM'],
      capabilities: ['read', 'trash'],
      providerId: 'ollama',
      ollamaModel: 'qwen3:8b',
      allowAgentRuleManagement: true,
    },
  });
  ({ app, ollama, accountId } = session);
  assert.equal(await app.listenToAgentEvents(), null);
  ollama.setScenario({
    rounds: [
      { chunks: call('call_1', 'gmail_trash_thread', { threadId: contractThread }) },
      { chunks: call('call_2', 'create_rule', { text: proposed, reason: 'You asked.' }) },
      { chunks: call('call_3', 'gmail_trash_thread', { threadId: contractThread }) },
      { chunks: [say({ content: 'All done.' }), say({}, true)] },
    ],
  });
});

after(() => session?.stop());

test('approval cards are reached and answered by keys alone', async () => {
  await app.pressSidebar('Inbox');
  await app.press('button', 'New chat');
  await app.press('button', 'Approval mode');
  await app.press('[role="menuitem"]', 'Needs approval');
  await focusIs('Approval mode', 'the focus back on the mode menu button');
  await tabTo('Message', { back: true });
  await app.typeText('Tidy up');
  await app.typeKeys(keys.enter);

  // The card takes the focus itself; Enter and the list's keys there do nothing, here or behind.
  await focusIs('Approval required', 'the focus on the trash card');
  const rowsBefore = await rowCount();
  await app.typeKeys(keys.enter, 'e', '#');
  assert.equal(await cardShown('Approval required'), true, 'Enter on the card answers nothing');
  assert.deepEqual(await eventsOf('toolCompleted'), []);
  assert.equal(await rowCount(), rowsBefore, 'no thread of the list was archived or trashed');
  assert.equal(
    await app.execute('return document.querySelector(".thread-reader") !== null;'),
    false,
    'no thread was opened behind the card',
  );
  await tabTo('Deny');
  await app.typeKeys(keys.enter);
  await waitFor(async () => (await eventsOf('toolCompleted')).length === 1, {
    timeout: 30_000,
    what: 'the denied trash',
  });
  const [denied] = await eventsOf('toolCompleted');
  assert.equal(denied.success, false);

  // The rule card: Edit opens the text, Escape puts it back, Done keeps it, Approve stores it.
  await focusIs('Rule proposal', 'the focus on the rule card');
  await tabTo('Edit');
  await app.typeKeys(keys.enter);
  await waitFor(
    async () => {
      const now = await focused();
      return now?.name === 'Rule text' && now.readOnly === false;
    },
    { what: 'the rule text open for typing' },
  );
  await app.typeText(' Weekly.');
  assert.equal((await focused()).value, `${proposed} Weekly.`);
  await app.typeKeys(keys.escape);
  await focusIs('Edit', 'the focus back on Edit');
  const reverted = await app.execute(
    'return document.querySelector("[aria-label=\\"Rule text\\"]").value;',
  );
  assert.equal(reverted, proposed);
  await app.typeKeys(keys.enter);
  await focusIs('Rule text', 'the rule text open again');
  await app.typeText(' Monthly too.');
  await tabTo('Done');
  await app.typeKeys(keys.enter);
  await tabTo('Approve');
  await app.typeKeys(keys.enter);
  await waitFor(async () => (await eventsOf('toolCompleted')).length === 2, {
    timeout: 30_000,
    what: 'the approved rule',
  });
  const { rules } = await app.invoke('get_agent_config', { accountId });
  assert.deepEqual(
    rules.map((rule) => rule.text),
    [`${proposed} Monthly too.`],
  );

  // The next card takes the focus again; Space presses Approve.
  await focusIs('Approval required', 'the focus on the second trash card');
  await tabTo('Approve');
  await app.typeKeys(' ');
  await waitFor(async () => (await eventsOf('toolCompleted')).length === 3, {
    timeout: 30_000,
    what: 'the approved trash',
  });
  assert.equal((await eventsOf('toolCompleted'))[2].success, true);
  await focusIs('Message', 'the focus back in the message field');
  await app.typeText('thanks');
  assert.equal((await focused()).value, 'thanks');
});
