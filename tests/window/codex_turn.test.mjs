// A turn on the Codex provider in the real window: the page runs it through the bridge against the
// stand-in app-server (tests/fakes/codex, its default scenario); the streamed sentence reaches the
// page, the create_rule call waits for the user's approval, and the chat then holds the whole
// turn. The data key lives in the Secret Service, so the turn needs tests/run-with-keyring.sh.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';

import { noKeyring, scratchFolder, startApp, waitFor } from './harness.mjs';

const accountId = 'gmail:codex@example.com';
const fakeCodex = resolve('tests/fakes/codex/codex');

let app;
let folder;
let log;

before(async () => {
  folder = await scratchFolder('codex-turn-');
  log = join(folder, 'codex.log');
  app = await startApp({
    env: { TALLOWMERE_CODEX_PATH: fakeCodex, FAKE_CODEX_LOG: log, FAKE_CODEX_SCENARIO: undefined },
  });
});

after(async () => {
  await app?.quit().catch(() => {});
});

const events = () => app.agentEvents();

// Whether a process is gone (a zombie counts as there: nobody reaped it).
const gone = (pid) => !existsSync(`/proc/${pid}`);

test(
  'a Codex turn streams its sentence, waits for the create_rule approval and completes',
  { skip: noKeyring },
  async () => {
    await app.saveAgentConfig(accountId, { providerId: 'codex' });
    assert.equal(await app.listenToAgentEvents(), null);
    await app.startCall('run_agent_turn', { accountId, content: 'Sort my receipts' });
    const request = await waitFor(
      async () => (await events()).find((event) => event.type === 'toolApprovalRequested'),
      { what: 'the approval request', timeout: 30_000 },
    );
    assert.equal(request.tool, 'create_rule');
    const streamed = (await events())
      .filter((event) => event.type === 'textDelta')
      .map((event) => event.text)
      .join('');
    assert.equal(streamed, 'Happy to help! I will propose a rule for your receipts.');
    assert.equal(
      await app.invoke('respond_agent_tool_approval', {
        requestId: request.requestId,
        approved: true,
        arguments: request.arguments,
      }),
      null,
    );
    const outcome = await app.settleCall();
    assert.equal(outcome.ok, true, outcome.error);
    assert.equal(outcome.value.assistantMessage.content, 'All set.');
    assert.ok((await events()).some((event) => event.type === 'turnCompleted'));

    const messages = await app.invoke('list_message', { accountId, chatId: outcome.value.chatId });
    assert.deepEqual(
      messages.map((message) => [message.role, message.parts[0]?.status ?? message.content]),
      [
        ['user', 'Sort my receipts'],
        ['assistant', 'Happy to help! I will propose a rule for your receipts.'],
        ['tool', 'approved'],
        ['tool', 'succeeded'],
        ['assistant', 'All set.'],
      ],
    );

    const entries = readFileSync(log, 'utf8')
      .trim()
      .split('\n')
      .map((line) => JSON.parse(line));
    const pid = entries[0].pid;
    assert.deepEqual(entries[0].argv, ['app-server']);
    const answer = entries
      .filter((entry) => entry.line)
      .map((entry) => JSON.parse(entry.line))
      .at(-1);
    assert.equal(answer.id, 7);
    assert.equal(answer.result.success, true);
    await waitFor(() => gone(pid), { what: 'the app-server to be reaped', timeout: 5_000 });
  },
);
