// The agent's setup in the real window, on the shared mail stand-ins and the fake Ollama: a fresh
// account's agent page shows the setup prompt and asks the core for none of the agent's lists;
// the first Save stores the defaults; a rule added while Trash is ticked and then cancelled is
// stored without Trash; the Schedule step lists the fake Ollama's models and takes the first.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { elementKey, keys, signedInApp, waitFor } from './harness.mjs';

const addedRule = 'Archive shipping notices once they are delivered';

let session;
let ollama;
let app;
let accountId;
let commandLog;

// The option row whose title is `title` (its check box or radio button is the row itself).
const pressOption = (title) =>
  app.pressFound(
    `return [...document.querySelectorAll('.option-row')].find(
       (row) => row.querySelector('.option-title')?.textContent === arguments[0]) ?? null;`,
    [title],
    { what: `the option "${title}"` },
  );

const pageText = () => app.execute('return document.body.innerText;');
const waitForText = (text) =>
  waitFor(async () => (await pageText()).includes(text), { what: `the text "${text}"` });
const config = () => app.invoke('get_agent_config', { accountId });
const commandsSent = async () => (await readFile(commandLog, 'utf8')).split('\n').filter(Boolean);

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-setup-',
    account: { email: 'me@example.com', name: 'Me Example' },
    ollama: true,
    async prepare({ scratch }) {
      commandLog = path.join(scratch, 'commands.log');
      await writeFile(commandLog, '');
      return { TALLOWMERE_TEST_COMMAND_LOG: commandLog };
    },
    size: { width: 1400, height: 1000 },
  });
  ({ app, ollama, accountId } = session);
  assert.equal(accountId, 'gmail:me@example.com');
});

after(() => session?.stop());

test('a fresh account shows the setup prompt and lists none of the agent records', async () => {
  await waitForText(
    'Set what the agent can do and which rules it should follow for me@example.com.',
  );
  const sent = await commandsSent();
  assert.ok(sent.includes('get_agent_config'), sent.join(' '));
  assert.deepEqual(
    sent.filter((name) => /^list_agent_(activity|action_item|unsubscribe)$/.test(name)),
    [],
  );
  assert.equal(await config(), null);
});

test('the first Save stores the defaults', async () => {
  await app.press('button', 'Configure your agent');
  await app.press('button', 'Next');
  await app.press('button', 'Next');
  await waitForText('Check frequency');
  await app.press('button', 'Save');
  await app.press('button', 'Configure Agent');
  await app.press('button', 'Cancel');

  const saved = await config();
  assert.equal(saved.enabled, true);
  assert.deepEqual(saved.capabilities, [
    'read',
    'draft',
    'archive',
    'mark_read',
    'label',
    'unsubscribe',
  ]);
  assert.deepEqual(
    saved.rules.map((rule) => rule.id),
    [
      'draft-for-review',
      'concrete-action-items',
      'avoid-routine-notifications',
      'deduplicate-action-items',
    ],
  );
  assert.equal(saved.providerId, 'codex');
  assert.equal(saved.checkFrequency, 'daily');
  assert.equal(saved.ollamaModel, null);
  assert.equal(saved.allowAgentRuleManagement, true);
});

test('a rule added while Trash is ticked is stored without Trash after Cancel', async () => {
  await app.press('button', 'Configure Agent');
  await pressOption('Trash');
  await app.press('button', 'Next');
  const input = await waitFor(() => app.named('input', 'New rule'), { what: 'the new rule field' });
  await app.sendKeys(input, `${addedRule}${keys.enter}`);
  await waitFor(async () => (await config()).rules.some((rule) => rule.text === addedRule), {
    what: 'the added rule to be stored',
  });
  await app.press('button', 'Cancel');

  const saved = await config();
  assert.ok(!saved.capabilities.includes('trash'), saved.capabilities.join(' '));
  assert.equal(saved.rules.at(-1).text, addedRule);
  assert.equal(saved.rules.length, 5);
});

test('the Schedule step lists the fake Ollama models and takes the first', async () => {
  await app.press('button', 'Configure Agent');
  await app.press('button', 'Next');
  await app.press('button', 'Next');
  await pressOption('Ollama');
  await waitForText('llama3.2:3b · 3.2B · llama');
  const trigger = await waitFor(() => app.named('button', 'Local Ollama model'), {
    what: 'the model picker',
  });
  assert.equal(
    await app.execute('return arguments[0].textContent.trim();', [{ [elementKey]: trigger }]),
    'Llama3.2 3B',
  );
  await app.screenshot('agent_setup_schedule.png');
  await app.press('button', 'Save');
  await waitFor(() => app.named('button', 'Configure Agent'), { what: 'the wizard to close' });

  const saved = await config();
  assert.equal(saved.providerId, 'ollama');
  assert.equal(saved.ollamaModel, 'llama3.2:3b');
  assert.ok(ollama.log.some((entry) => entry.path === '/api/tags'));
});
