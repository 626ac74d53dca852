// The local model path in the real window: the page lists the fake Ollama's models through the
// bridge and hears the plain "Ollama is not reachable." once that server is gone.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { BridgeRejection, startApp } from './harness.mjs';
import { defaultScenario, startFakeOllama } from '../fakes/fake_ollama.mjs';

let ollama;
let app;

before(async () => {
  ollama = await startFakeOllama();
  app = await startApp({ env: { TALLOWMERE_OLLAMA_ORIGIN: ollama.origin } });
});

after(async () => {
  await app?.quit();
  await ollama?.close();
});

test('list_ollama_models gives the local models, then says Ollama is not reachable', async () => {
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
  assert.ok(ollama.log.some((entry) => entry.path === '/api/tags'));

  await ollama.close();
  await assert.rejects(app.invoke('list_ollama_models'), (error) => {
    assert.ok(error instanceof BridgeRejection);
    assert.equal(error.message, 'Ollama is not reachable.');
    return true;
  });
  ollama = undefined;
});
