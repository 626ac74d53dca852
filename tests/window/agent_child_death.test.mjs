// An agent's child killed while its create_rule call waits for the user's approval, in the real
// window: the Codex app-server (tests/fakes/codex, its default scenario) and the local worker (the
// real script, against the fake Ollama). The turn ends by itself, the call is withdrawn with a
// word, and a late Approve runs nothing. The data key lives in the Secret Service, so the turns
// need tests/run-with-keyring.sh.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';

import { noKeyring, processIds, scratchFolder, startApp, waitFor } from './harness.mjs';
import { startFakeOllama } from '../fakes/fake_ollama.mjs';

const accountId = 'gmail:child@example.com';
const withdrawn = "Withdrawn: the agent's program ended before this call was answered.";

const say = (message, done = false) => ({
  line: { message: { role: 'assistant', content: '', ...message }, done },
});
const ruleScenario = {
  rounds: [
    {
      chunks: [
        say({
          tool_calls: [
            {
              id: 'call_1',
              function: { name: 'create_rule', arguments: { text: 'Archive newsletters' } },
            },
          ],
        }),
        say({}, true),
      ],
    },
    { chunks: [say({ content: 'Rule added.' }), say({}, true)] },
  ],
};

let app;
let ollama;
let codexLog;

before(async () => {
  const folder = await scratchFolder('agent-child-death-');
  codexLog = join(folder, 'codex.log');
  ollama = await startFakeOllama();
  ollama.setScenario(ruleScenario);
  app = await startApp({
    env: {
      TALLOWMERE_CODEX_PATH: resolve('tests/fakes/codex/codex'),
      FAKE_CODEX_LOG: codexLog,
      FAKE_CODEX_SCENARIO: undefined,
      TALLOWMERE_OLLAMA_ORIGIN: ollama.origin,
    },
  });
  assert.equal(await app.listenToAgentEvents(), null);
});

after(async () => {
  await app?.quit().catch(() => {});
  await ollama?.close();
});

// The process running the local worker script for our fake Ollama.
async function localWorker() {
  for (const pid of await processIds()) {
    try {
      const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const environment = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (
        command.includes('agent-worker.js') &&
        environment.includes(`TALLOWMERE_AGENT_WORKER_OLLAMA_ORIGIN=${ollama.origin}`)
      )
        return pid;
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return 0;
}

const codexChild = () => JSON.parse(readFileSync(codexLog, 'utf8').split('\n')[0]).pid;

for (const { provider, config, child, ended } of [
  {
    provider: 'Codex',
    config: { providerId: 'codex' },
    child: codexChild,
    ended: /^Codex app-server exited\./,
  },
  {
    provider: 'the local worker',
    config: { providerId: 'ollama', ollamaModel: 'qwen3:8b' },
    child: localWorker,
    ended: /^Local agent worker exited\.$/,
  },
]) {
  test(
    `${provider} killed during an approval wait ends the turn and runs nothing`,
    { skip: noKeyring },
    async () => {
      await app.saveAgentConfig(accountId, config);
      const seen = (await app.agentEvents()).length;
      const events = async () => (await app.agentEvents()).slice(seen);
      await app.startCall('run_agent_turn', { accountId, content: 'Add a rule' });
      const request = await waitFor(
        async () => (await events()).find((event) => event.type === 'toolApprovalRequested'),
        { what: 'the approval request', timeout: 30_000 },
      );
      const pid = await waitFor(child, { what: `the ${provider} child's pid` });
      process.kill(pid, 'SIGKILL');

      // Nobody answers: the child's end alone ends the turn, and says so.
      const outcome = await app.settleCall();
      assert.equal(outcome.ok, true, outcome.error);
      const failure = 'I could not complete that agent turn yet: ';
      const content = outcome.value.assistantMessage.content;
      assert.ok(content.startsWith(failure), content);
      assert.match(content.slice(failure.length), ended);
      const failed = (await events()).find((event) => event.type === 'turnFailed');
      assert.match(failed?.error ?? '', ended);
      const completed = (await events()).find((event) => event.type === 'toolCompleted');
      assert.equal(completed?.success, false);
      assert.equal(completed?.output, withdrawn);

      await assert.rejects(
        app.invoke('respond_agent_tool_approval', {
          requestId: request.requestId,
          approved: true,
          arguments: request.arguments,
        }),
        /no longer pending/,
      );
      assert.deepEqual((await app.invoke('get_agent_config', { accountId })).rules, []);
    },
  );
}
