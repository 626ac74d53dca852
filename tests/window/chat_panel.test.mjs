// The agent chat in the real window, on the shared mail stand-ins and a local-model turn through the
// real worker script and the fake Ollama: a sent message shows "Thinking" until the streamed text
// replaces it; the agent's archive reaches the mail views at once; the rule it proposes is edited
// and approved from its card and lands in the agent configuration; the tool tiles show initials
// when the favicon origin is dead; a reload shows the stored transcript.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { removeScratch, startApp, startMailFakes, waitFor } from './harness.mjs';
import { startFakeOllama } from '../fakes/fake_ollama.mjs';

const elementKey = 'element-6066-11e4-a52e-4f735466cecf';
const archivedThread = '18c0a1b2c3d4e501';
const editedRule = 'Archive lunch invitations from Alice';

const say = (message, done = false) => ({
  line: { message: { role: 'assistant', content: '', ...message }, done },
});
const call = (id, name, args) => say({ tool_calls: [{ id, function: { name, arguments: args } }] });
const scenario = {
  rounds: [
    {
      chunks: [
        say({ thinking: 'The lunch mail can go.' }),
        say({ content: 'Archiving the lunch mail. ' }),
        call('call_1', 'gmail_archive_thread', { threadId: archivedThread }),
        say({}, true),
      ],
    },
    {
      chunks: [
        call('call_2', 'create_rule', { text: 'Archive lunch mail', reason: 'You asked me to' }),
        say({}, true),
      ],
    },
    { chunks: [say({ content: 'Done: archived and rule added.' }), say({}, true)] },
  ],
};

let scratch;
let fakes;
let ollama;
let app;
let accountId;

// A port that nothing listens on, for a favicon origin that never answers.
async function closedPort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

async function named(selector, name) {
  const found = await app.execute(
    `return [...document.querySelectorAll(arguments[0])].find(
       (e) => (e.getAttribute('aria-label') ?? e.textContent.trim()) === arguments[1]) ?? null;`,
    [selector, name],
  );
  return found ? found[elementKey] : null;
}

async function press(selector, name) {
  const element = await waitFor(() => named(selector, name), { what: `${selector} "${name}"` });
  await app.click(element);
  return element;
}

const transcriptText = () =>
  app.execute('return document.querySelector(".agent-chat-transcript")?.innerText ?? "";');

before(async () => {
  scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-chat-'));
  fakes = await startMailFakes(scratch);
  ollama = await startFakeOllama();
  await fakes.signInAs('me@example.com', 'Me Example');
  app = await startApp({
    env: {
      ...fakes.environment,
      TALLOWMERE_OLLAMA_ORIGIN: ollama.origin,
      TALLOWMERE_FAVICON_ORIGIN: `http://127.0.0.1:${await closedPort()}`,
    },
    dataHome: path.join(scratch, 'data'),
  });
  await app.setWindowRect({ width: 1600, height: 1000 });
  await press('button', 'Connect Gmail');
  await waitFor(
    async () => (await app.invoke('get_active_account', {}))?.email === 'me@example.com',
    { timeout: 30_000, what: 'the signed-in account' },
  );
  ({ id: accountId } = await app.invoke('get_active_account', {}));
  await app.invoke('save_agent_config', {
    accountId,
    draft: {
      accessScope: 'inbox',
      includedLabelIds: ['INBOX'],
      excludedLabelIds: ['TRASH', 'SPAM'],
      capabilities: ['read', 'archive'],
      checkFrequency: 'manual',
      providerId: 'ollama',
      ollamaModel: 'qwen3:8b',
      allowAgentRuleManagement: true,
      rules: [],
    },
  });
  ollama.setScenario(scenario);
});

after(async () => {
  await app?.quit().catch(() => {});
  await ollama?.close();
  fakes?.stop();
  if (scratch) await removeScratch(scratch);
});

test('a turn streams, archives at once, and takes an edited rule from its card', async () => {
  await app.execute(`window.__mailboxMutations = [];
    window.addEventListener('agent-mailbox-mutation', (e) => window.__mailboxMutations.push(e.detail));
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      window.__violations.push(e.violatedDirective + ': ' + e.blockedURI));`);
  await press('button', 'New chat');
  const field = await waitFor(() => named('textarea', 'Message'), { what: 'the message field' });
  await app.sendKeys(field, 'Tidy up the lunch mail');
  await app.sendKeys(field, '\uE007');
  await waitFor(async () => (await transcriptText()).includes('Archiving the lunch mail.'), {
    timeout: 30_000,
    what: 'the streamed text',
  });
  assert.equal(
    await app.execute('return document.querySelector(".agent-status-line") === null;'),
    true,
    'the streamed text replaced "Thinking"',
  );

  const mutations = await waitFor(
    async () => {
      const seen = await app.execute('return window.__mailboxMutations;');
      return seen.length > 0 ? seen : null;
    },
    { timeout: 30_000, what: 'the archive to reach the mail views' },
  );
  assert.deepEqual(mutations, [{ kind: 'archiveThread', threadId: archivedThread }]);

  await waitFor(() => named('[aria-label="Rule proposal"] button', 'Edit'), {
    timeout: 30_000,
    what: 'the rule card',
  });
  await press('[aria-label="Rule proposal"] button', 'Edit');
  const area = await waitFor(() => named('textarea', 'Rule text'), { what: 'the rule text' });
  await app.clear(area);
  await app.sendKeys(area, `  ${editedRule}  `);
  await press('[aria-label="Rule proposal"] button', 'Approve');
  await waitFor(async () => (await transcriptText()).includes('Done: archived and rule added.'), {
    timeout: 30_000,
    what: 'the stored answer',
  });
  const rules = (await app.invoke('get_agent_config', { accountId })).rules.map((r) => r.text);
  assert.deepEqual(rules, [editedRule]);

  // The dead favicon origin leaves initials on every tool tile, and nothing broke the policy.
  const tiles = await app.execute('return document.querySelectorAll(".agent-tool-icon").length;');
  assert.ok(tiles > 0, 'tool tiles are drawn');
  await waitFor(
    async () =>
      (await app.execute(
        `return [...document.querySelectorAll('.agent-tool-icon')].every(
           (tile) => tile.querySelector('img') === null);`,
      )) === true,
    { what: 'initials on every tile' },
  );
  assert.deepEqual(await app.execute('return window.__violations;'), []);
  await app.screenshot('chat-panel-turn.png');
});

test('Copy message puts the reply on the X clipboard', async () => {
  const copied = await app.execute(
    `const rows = [...document.querySelectorAll('.agent-text-message[data-role=assistant]')];
     return rows.at(-1)?.querySelector('.agent-copy-button') ?? null;`,
  );
  await app.click(copied[elementKey]);
  await waitFor(() => named('.agent-copy-button', 'Copied'), { what: 'the Copied mark' });
  const clipboard = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8' });
  assert.equal(clipboard, 'Done: archived and rule added.');
});

test('a reload shows the stored transcript of the chat', async () => {
  const [chat] = await app.invoke('list_chat', { accountId });
  const stored = await app.invoke('list_message', { accountId, chatId: chat.id });
  assert.ok(stored.some((message) => message.content === 'Done: archived and rule added.'));
  await app.refresh();
  await press('.chat-nav-item button.nav-item-main', chat.title);
  await waitFor(async () => (await transcriptText()).includes('Done: archived and rule added.'), {
    timeout: 30_000,
    what: 'the stored transcript',
  });
  assert.match(await transcriptText(), /Tidy up the lunch mail/);
});
