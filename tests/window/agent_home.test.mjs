// The agent home in the real window, on the shared mail stand-ins: an unsubscribe suggestion whose
// source thread carries a one-click header is approved from the home and its POST reaches the
// HTTPS unsubscribe fake (in the fake_gmail_modify program) at that header's link, not at the link
// the model stored; a suggestion with only a model-chosen link stays pending and says why.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fakes. Only
// 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtemp } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { binaryPath, removeScratch, startApp, startMailFakes, waitFor } from './harness.mjs';
import { newsletterThreadId } from '../fakes/fake_gmail_seed.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const elementKey = 'element-6066-11e4-a52e-4f735466cecf';
const email = 'home@example.com';

let scratch;
let fakes;
let unsubscribeFake;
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

function startUnsubscribeFake() {
  execFileSync('sh', [path.join(repo, 'tests/fakes/make_test_ca.sh'), scratch]);
  const child = spawn(
    path.join(path.dirname(binaryPath), 'tests/unit/mail/fake_gmail_modify'),
    ['--cert', path.join(scratch, 'server.pem'), '--key', path.join(scratch, 'server.key')],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const lines = [];
  createInterface({ input: child.stdout }).on('line', (line) => lines.push(line));
  return {
    child,
    origin: () =>
      lines.find((line) => line.startsWith('unsubscribe '))?.slice('unsubscribe '.length),
    requests: () =>
      lines
        .filter((line) => line.startsWith('unsubscribe-request '))
        .map((line) => line.slice('unsubscribe-request '.length)),
  };
}

async function press(script, args, what) {
  const element = await waitFor(() => app.execute(script, args), { what });
  await app.click(element[elementKey]);
}

// The button named `label` in the digest row that mentions `text`.
const rowButton = (text, label) =>
  press(
    `const row = [...document.querySelectorAll('.agent-update-row')].find((r) =>
       r.textContent.includes(arguments[0]));
     return row ? ([...row.querySelectorAll('button')].find((b) => b.textContent === arguments[1]) ?? null) : null;`,
    [text, label],
    `"${label}" in the row of ${text}`,
  );

const buttonNamed = (name) =>
  press(
    `return [...document.querySelectorAll('button')].find(
       (b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === arguments[0]) ?? null;`,
    [name],
    `the button "${name}"`,
  );

const pending = () => app.invoke('list_agent_unsubscribe', { accountId, status: 'pending' });

before(async () => {
  scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-agent-home-'));
  unsubscribeFake = startUnsubscribeFake();
  fakes = await startMailFakes(scratch);
  const origin = await waitFor(unsubscribeFake.origin, { what: 'the unsubscribe fake' });
  await fakes.gmail.control('POST', '/_fake/mailbox', { email, unsubscribeOrigin: origin });
  await fakes.signInAs(email, 'Home Test');
  app = await startApp({
    env: {
      ...fakes.environment,
      TALLOWMERE_TEST_ALLOW_LOOPBACK: '1',
      TALLOWMERE_TEST_CA_FILE: path.join(scratch, 'ca.pem'),
      TALLOWMERE_FAVICON_ORIGIN: `http://127.0.0.1:${await closedPort()}`,
    },
    dataHome: path.join(scratch, 'data'),
  });
  await app.setWindowRect({ width: 1400, height: 1000 });
  await buttonNamed('Connect Gmail');
  await waitFor(async () => (await app.invoke('get_active_account', {}))?.email === email, {
    timeout: 30_000,
    what: 'the signed-in account',
  });
  ({ id: accountId } = await app.invoke('get_active_account', {}));
});

after(async () => {
  await app?.quit().catch(() => {});
  fakes?.stop();
  unsubscribeFake?.child.kill();
  if (scratch) await removeScratch(scratch);
});

test('an unsubscribe suggestion approved from the home reaches the HTTPS fake', async () => {
  const origin = unsubscribeFake.origin();
  // Saved behind the page's back: the page reads the configuration again on its agent-data event,
  // raised below once the suggestions are stored too.
  await app.invoke('save_agent_config', {
    accountId,
    draft: {
      accessScope: 'inbox',
      includedLabelIds: ['INBOX'],
      excludedLabelIds: ['TRASH', 'SPAM'],
      capabilities: ['read', 'unsubscribe'],
      checkFrequency: 'manual',
      providerId: 'codex',
      ollamaModel: null,
      allowAgentRuleManagement: true,
      rules: [],
    },
  });
  const seed = (args) =>
    app.invoke('test_seed_unsubscribe_suggestion', { accountId, arguments: args });
  const fromThread = await seed({
    senderName: 'Deals',
    senderEmail: 'deals@shop.example',
    reason: 'Weekly promotions you never open',
    threadId: newsletterThreadId,
    unsubscribeUrl: `${origin}/status/404`,
  });
  const madeUp = await seed({
    senderEmail: 'ghost@nowhere.example',
    reason: 'A sender the model made up',
    unsubscribeUrl: `${origin}/status/201`,
  });
  await app.execute("window.dispatchEvent(new CustomEvent('agent-data-changed'));");

  await buttonNamed('Refresh');
  await press(
    `return [...document.querySelectorAll('.agent-update-group-head')].find((b) =>
       b.textContent.startsWith('Unsubscribe suggestions 2')) ?? null;`,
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
