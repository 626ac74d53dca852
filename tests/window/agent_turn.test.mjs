// A whole agent turn from the real page, through the bridge, played by the scripted model of
// test-hook builds: the runtime events reach the page intact and in order, a tool call reaches the
// fake Gmail with the token the keyring holds, and Stop then resend in one chat completes the
// second turn. Needs a session bus with an unlocked keyring (run-window.sh) and this build's
// fake_google; only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { noKeyring, signedInApp, waitFor } from './harness.mjs';

const keyring = { skip: noKeyring };
const accountId = 'gmail:me@example.com';

// What the page must get back byte for byte: the end of a script element, both quotes, a
// backslash, the two line separators JavaScript once refused in strings, and a non-BMP emoji.
const hostileDeltas = ['</script>', "'", '"', '\\', '\u2028', '\u2029', '\u{1F600}', ' end'];

const script = {
  'Say the odd things': hostileDeltas.map((text) => ({ step: 'text', text })),
  'Look up the mail from Alice': [
    {
      step: 'tool',
      tool: 'gmail_search_threads',
      arguments: { query: 'from:alice', maxResults: 3 },
    },
    { step: 'text', text: 'Searched.' },
  ],
  'Hold on': [
    { step: 'text', text: 'Working' },
    { step: 'wait_cancel', after_ms: 300 },
  ],
  'Go again': [{ step: 'text', text: 'Second answer' }],
};

let session;
let fakes;
let app;

before(async () => {
  if (keyring.skip) return;
  session = await signedInApp({
    scratchPrefix: 'tallowmere-agent-turn-',
    account: { email: 'me@example.com', name: 'Me Example' },
    async prepare({ scratch }) {
      const scriptFile = path.join(scratch, 'turns.json');
      await writeFile(scriptFile, JSON.stringify(script));
      return { TALLOWMERE_TEST_TURN_SCRIPT: scriptFile };
    },
  });
  ({ app, fakes } = session);
  assert.equal(session.accountId, accountId);
  await app.saveAgentConfig(accountId, { providerId: 'codex', allowAgentRuleManagement: false });
  assert.equal(await app.listenToAgentEvents(), null);
});

after(() => session?.stop());

// Starts a turn in the page under `key` without waiting for it.
const startTurn = (key, args) => app.startCall('run_agent_turn', { accountId, ...args }, key);

// The turn's answer as the page got it.
async function settleTurn(key) {
  const outcome = await app.settleCall(key);
  assert.equal(outcome.ok, true, outcome.error);
  return outcome.value;
}

// The events of `chatId` as the page holds them, serialised there so nothing is re-read here.
const eventsOf = async (chatId) =>
  (await app.agentEvents()).filter((event) => event.chatId === chatId);

test('the deltas reach the page intact and in order, then the stored reply', keyring, async () => {
  await startTurn('odd', { content: 'Say the odd things' });
  const answer = await settleTurn('odd');
  const events = await eventsOf(answer.chatId);
  assert.deepEqual(
    events.map((event) => event.type),
    ['turnStarted', ...hostileDeltas.map(() => 'textDelta'), 'turnCompleted'],
  );
  assert.deepEqual(
    events.filter((event) => event.type === 'textDelta').map((event) => event.text),
    hostileDeltas,
  );
  // The reply is the deltas joined, trimmed of white space (U+2028 and U+2029 inside are kept).
  assert.equal(answer.assistantMessage.content, hostileDeltas.join(''));
  const stored = await app.invoke('list_message', { accountId, chatId: answer.chatId });
  assert.deepEqual(
    stored.map((message) => [message.role, message.content]),
    [
      ['user', 'Say the odd things'],
      ['assistant', hostileDeltas.join('')],
    ],
  );
});

test("a tool step reaches the fake Gmail with the keyring's token", keyring, async () => {
  const { stdout } = await promisify(execFile)('secret-tool', [
    'lookup',
    'service',
    'com.brambleworks.inbox',
    'username',
    `tokens:${accountId}`,
  ]);
  const token = JSON.parse(stdout).access_token;
  assert.ok(token);
  await fakes.gmail.control('DELETE', '/_fake/log', undefined, token);

  await startTurn('tool', { content: 'Look up the mail from Alice' });
  const answer = await settleTurn('tool');
  assert.equal(answer.assistantMessage.content, 'Searched.');
  const events = await eventsOf(answer.chatId);
  assert.deepEqual(
    events.map((event) => event.type),
    ['turnStarted', 'toolStarted', 'toolCompleted', 'textDelta', 'turnCompleted'],
  );
  const completed = events.find((event) => event.type === 'toolCompleted');
  assert.equal(completed.success, true, completed.output);
  assert.equal(JSON.parse(completed.output).threads.length, 1, completed.output);

  const log = await fakes.gmail.control('GET', '/_fake/log', undefined, token);
  // The page lists the same mailbox meanwhile; the core's search is the one with the query.
  const searches = log.filter((entry) => entry.path.includes('q=from%3Aalice'));
  assert.deepEqual(
    searches.map((entry) => [entry.method, entry.path, entry.headers.authorization]),
    [['GET', '/gmail/v1/users/me/threads?q=from%3Aalice&maxResults=3', `Bearer ${token}`]],
  );
});

test('Stop then resend in the same chat completes the second turn', keyring, async () => {
  await startTurn('held', { content: 'Hold on' });
  const started = await waitFor(
    () =>
      app.execute(
        `return window.__agentEvents.find((e) => e.type === 'textDelta' && e.text === 'Working')
           ?.chatId ?? null;`,
      ),
    { what: 'the first turn to be running' },
  );
  // Stop and resend with nothing between, as the Stop button and Enter would.
  await app.execute(
    `const [accountId, chatId] = arguments;
     window.__stop = window.__tallowmereTest.invoke('cancel_agent_turn', { accountId, chatId });
     return null;`,
    [accountId, started],
  );
  await startTurn('again', { chatId: started, content: 'Go again' });

  const second = await settleTurn('again');
  const first = await settleTurn('held');
  assert.equal(second.chatId, started);
  assert.equal(second.assistantMessage.content, 'Second answer');
  assert.equal(
    first.assistantMessage.content,
    'I could not complete that agent turn yet: Agent turn cancelled.',
  );
  const events = await eventsOf(started);
  assert.equal(events.filter((event) => event.type === 'turnCompleted').length, 2);
  assert.deepEqual(
    events.filter((event) => event.type === 'turnFailed').map((event) => event.error),
    ['Agent turn cancelled.'],
  );
});
