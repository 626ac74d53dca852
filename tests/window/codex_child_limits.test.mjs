// A hostile Codex child in the real window: its notification nested 200,000 levels deep fails that
// turn with a text the page receives, the program and its page live on, and the next turn, with a
// fresh child, completes. The data key lives in the Secret Service, so the turns need
// tests/run-with-keyring.sh.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';

import { noKeyring, scratchFolder, startApp, waitFor } from './harness.mjs';

const accountId = 'gmail:codex-limits@example.com';
const fakeCodex = resolve('tests/fakes/codex/codex');
const refusal =
  'Refused a Codex app-server message: it is nested deeper than 64 levels or larger than 16 MiB';

let app;
let folder;
let scenario;

before(async () => {
  folder = await scratchFolder('codex-limits-');
  scenario = join(folder, 'scenario.json');
  app = await startApp({
    env: {
      TALLOWMERE_CODEX_PATH: fakeCodex,
      FAKE_CODEX_LOG: join(folder, 'codex.log'),
      FAKE_CODEX_SCENARIO: scenario,
    },
  });
});

after(async () => {
  await app?.quit().catch(() => {});
});

// What every turn's child plays first, up to a running turn; each turn starts a new child, which
// reads the scenario file as it stands then.
const opening = [
  { expect: 'initialize', result: {} },
  { expect: 'initialized' },
  { expect: 'thread/start', result: { thread: { id: 'T1' } } },
  { expect: 'turn/start', result: { turn: { id: 'turn-1' } } },
];
const play = (steps) => writeFileSync(scenario, JSON.stringify({ steps: [...opening, ...steps] }));
const delta = (text) => ({ notify: 'item/agentMessage/delta', params: { delta: text } });
const completed = { notify: 'turn/completed', params: { turn: { status: 'completed' } } };
// One notification line of 400 KB: 200,000 levels of arrays inside its params.
const levels = 200_000;
const deepNotification =
  '{"jsonrpc":"2.0","method":"item/agentMessage/delta","params":{"delta":"x","deep":' +
  '['.repeat(levels) +
  ']'.repeat(levels) +
  '}}\n';

const turnScript = `const done = arguments[arguments.length - 1];
  window.__tallowmereTest.invoke('run_agent_turn', arguments[0]).then(
    (value) => done(JSON.stringify({ ok: true, value })),
    (error) => done(JSON.stringify({ ok: false, error: String(error) })));`;
const runTurn = async (content) =>
  JSON.parse(await app.executeAsync(turnScript, [{ accountId, content }]));
const eventsOf = async (chatId) => (await app.agentEvents()).filter((e) => e.chatId === chatId);

test(
  'a notification nested 200,000 levels fails its turn, and the window and the next turn carry on',
  { skip: noKeyring },
  async () => {
    await app.saveAgentConfig(accountId, { providerId: 'codex' });
    assert.equal(await app.listenToAgentEvents(), null);

    play([delta('Before '), { raw: deepNotification }, delta('never read'), completed]);
    const failed = await runTurn('Read this');
    assert.equal(failed.ok, true, failed.error);
    assert.equal(
      failed.value.assistantMessage.content,
      `I could not complete that agent turn yet: ${refusal}`,
    );
    const events = await waitFor(
      async () => {
        const all = await eventsOf(failed.value.chatId);
        return all.some((event) => event.type === 'turnFailed') && all;
      },
      { what: 'the turnFailed event' },
    );
    assert.deepEqual(
      events.filter((event) => event.type === 'turnFailed').map((event) => event.error),
      [refusal],
    );
    assert.deepEqual(
      events.filter((event) => event.type === 'textDelta').map((event) => event.text),
      ['Before '],
    );
    // The page is still there and answers.
    assert.ok(await app.execute('return document.body.childElementCount > 0;'));

    play([delta('Still here.'), completed]);
    const next = await runTurn('And now?');
    assert.equal(next.ok, true, next.error);
    assert.equal(next.value.assistantMessage.content, 'Still here.');
    const messages = await app.invoke('list_message', { accountId, chatId: next.value.chatId });
    assert.deepEqual(
      messages.map((message) => [message.role, message.content]),
      [
        ['user', 'And now?'],
        ['assistant', 'Still here.'],
      ],
    );
  },
);
