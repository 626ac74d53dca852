// The local model path in the real window: the page lists the fake Ollama's models through the
// bridge; a turn on the local provider runs through the real worker script, waits for the user's
// approval of a create_rule call and completes; the worker does not outlive a killed program; and
// with Ollama gone the model list says "Ollama is not reachable.". The data key lives in the
// Secret Service, so the turn needs tests/run-with-keyring.sh.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';

import {
  BridgeRejection,
  noKeyring,
  processIds,
  processStatus,
  startApp,
  waitFor,
} from './harness.mjs';
import { defaultScenario, startFakeOllama } from '../fakes/fake_ollama.mjs';

const accountId = 'gmail:local@example.com';

const say = (message, done = false) => ({
  line: { message: { role: 'assistant', content: '', ...message }, done },
});
const ruleScenario = {
  rounds: [
    {
      chunks: [
        say({ thinking: 'The user wants a rule.' }),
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

let ollama;
let app;
let origin;

before(async () => {
  ollama = await startFakeOllama();
  app = await startApp({ env: { TALLOWMERE_OLLAMA_ORIGIN: ollama.origin } });
});

after(async () => {
  await app?.quit().catch(() => {});
  await ollama?.close();
});

const events = () => app.agentEvents();

// The worker this program started: the script's process whose environment names our fake Ollama.
async function workerFor(origin) {
  for (const name of await processIds()) {
    try {
      const command = readFileSync(`/proc/${name}/cmdline`, 'utf8');
      const environment = readFileSync(`/proc/${name}/environ`, 'utf8').split('\0');
      if (
        command.includes('agent-worker.js') &&
        environment.includes(`TALLOWMERE_AGENT_WORKER_OLLAMA_ORIGIN=${origin}`) &&
        (await processStatus(name))
      )
        return name;
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return 0;
}

test('list_ollama_models gives the local models', async () => {
  const models = await app.invoke('list_ollama_models');
  assert.deepEqual(
    models,
    defaultScenario.models.map((m) => ({
      name: m.name,
      model: m.model,
      family: m.details.family,
      parameterSize: m.details.parameter_size,
    })),
  );
});

test(
  'a local turn waits for the approval of create_rule and completes',
  { skip: noKeyring },
  async () => {
    ollama.setScenario(ruleScenario);
    await app.saveAgentConfig(accountId, { providerId: 'ollama', ollamaModel: ' qwen3:8b ' });
    assert.equal(await app.listenToAgentEvents(), null);
    await app.startCall('run_agent_turn', { accountId, content: 'Add a rule' });
    const request = await waitFor(
      async () => (await events()).find((event) => event.type === 'toolApprovalRequested'),
      { what: 'the approval request', timeout: 30_000 },
    );
    assert.equal(request.tool, 'create_rule');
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
    assert.equal(outcome.value.assistantMessage.content, 'Rule added.');

    const types = (await events()).map((event) => event.type);
    const order = [
      'turnStarted',
      'thinkingDelta',
      'toolApprovalRequested',
      'toolCompleted',
      'textDelta',
      'turnCompleted',
    ];
    assert.deepEqual(
      types.filter((type) => order.includes(type)),
      order,
    );
    const chats = ollama.log.filter((entry) => entry.path === '/api/chat' && entry.method);
    assert.equal(chats[0].body.model, 'qwen3:8b');
    const last = chats.at(-1).body.messages.at(-1);
    assert.equal(last.role, 'tool');
    assert.equal(last.tool_name, 'create_rule');
    assert.deepEqual(
      (await app.invoke('get_agent_config', { accountId })).rules.map((rule) => rule.text),
      ['Archive newsletters'],
    );
  },
);

test(
  "a model line that never ends stops the turn with words, and the next turn's chat answers",
  { skip: noKeyring },
  async () => {
    // 150 MB of one answer line with no line feed, taken by the worker as fast as it reads.
    ollama.setScenario({
      rounds: [
        {
          chunks: [
            { raw: '{"message":{"role":"assistant","content":"' },
            { fill: 150 * 1024 * 1024 },
          ],
        },
      ],
    });
    assert.equal(await app.listenToAgentEvents(), null);
    await app.startCall('run_agent_turn', { accountId, content: 'Say a lot' });
    const outcome = await app.settleCall();
    assert.equal(outcome.ok, true, outcome.error);
    const tooLong =
      "Ollama sent an answer line longer than 8 MiB: the model's answer was too long.";
    assert.equal(
      outcome.value.assistantMessage.content,
      `I could not complete that agent turn yet: ${tooLong}`,
    );
    const failed = (await events()).find((event) => event.type === 'turnFailed');
    assert.equal(failed?.error, tooLong);
    assert.ok(
      ollama.log.some((entry) => entry.event === 'close' && !entry.finished),
      'the worker closed the endless answer',
    );

    ollama.setScenario(defaultScenario);
    await app.startCall('run_agent_turn', { accountId, content: 'And now?' });
    const next = await app.settleCall();
    assert.equal(next.ok, true, next.error);
    assert.notEqual(next.value.chatId, outcome.value.chatId);
    assert.equal(next.value.assistantMessage.content, 'Hello');
  },
);

test('the model list says Ollama is not reachable once it is gone', async () => {
  origin = ollama.origin;
  await ollama.close();
  ollama = undefined;
  await assert.rejects(app.invoke('list_ollama_models'), (error) => {
    assert.ok(error instanceof BridgeRejection);
    assert.equal(error.message, 'Ollama is not reachable.');
    return true;
  });
});

test(
  "the worker starts with the user's environment, without the values the program sets for WebKit",
  { skip: noKeyring },
  async () => {
    const worker = await workerFor(origin);
    assert.ok(worker > 0, 'a worker runs after the turn');
    const environment = readFileSync(`/proc/${worker}/environ`, 'utf8').split('\0');
    for (const name of ['GLIBC_TUNABLES', 'WEBKIT_SKIA_ENABLE_CPU_RENDERING']) {
      const users = process.env[name];
      assert.deepEqual(
        environment.filter((entry) => entry.startsWith(`${name}=`)),
        users === undefined ? [] : [`${name}=${users}`],
        name,
      );
    }
  },
);

test(
  'the worker is gone within two seconds of the program being killed',
  { skip: noKeyring },
  async () => {
    const worker = await workerFor(origin);
    assert.ok(worker > 0, 'a worker runs after the turn');
    process.kill((await processStatus(worker)).parent, 'SIGKILL');
    await waitFor(async () => (await processStatus(worker)) === null, {
      timeout: 2_000,
      what: 'the worker to exit',
    });
  },
);
