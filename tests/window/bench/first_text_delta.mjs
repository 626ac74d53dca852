// The program's own overhead to the first reply text: run_agent_turn on the local provider with the
// fake Ollama answering at once, timed in the page from the call to the first textDelta event.
// One warm-up turn starts the worker; then 20 turns, each in its own chat. Prints p50 and the
// slowest (goal: p50 ≤ 50 ms once the worker is warm). Needs tests/run-with-keyring.sh.
import { test } from 'node:test';

import { startApp } from '../harness.mjs';
import { startFakeOllama } from '../../fakes/fake_ollama.mjs';

const turns = 20;
const accountId = 'gmail:bench@example.com';
const scenario = {
  rounds: [
    {
      chunks: [
        { line: { message: { role: 'assistant', content: 'Hi' }, done: false } },
        { line: { message: { role: 'assistant', content: '' }, done: true } },
      ],
    },
  ],
};

test(`first textDelta over ${turns} warm turns`, async () => {
  const ollama = await startFakeOllama({ scenario });
  const app = await startApp({ env: { TALLOWMERE_OLLAMA_ORIGIN: ollama.origin } });
  try {
    await app.saveAgentConfig(accountId, {
      providerId: 'ollama',
      ollamaModel: 'qwen3:8b',
      allowAgentRuleManagement: false,
    });
    const result = await app.executeAsync(
      `const [count, accountId, done] = arguments;
       const { invoke, listen } = window.__tallowmereTest;
       let firstText = null;
       (async () => {
         await listen('agent-runtime-event', (event) => {
           if (event.type === 'textDelta' && firstText === null) firstText = performance.now();
         });
         const once = async () => {
           firstText = null;
           const start = performance.now();
           await invoke('run_agent_turn', { accountId, content: 'Hi' });
           if (firstText === null) throw new Error('no textDelta arrived');
           return firstText - start;
         };
         await once(); // starts the worker
         const times = [];
         for (let i = 0; i < count; i++) times.push(await once());
         return times;
       })().then(done, (error) => done(String(error)));`,
      [turns, accountId],
    );
    if (typeof result === 'string') throw new Error(result);
    const times = [...result].sort((a, b) => a - b);
    const p50 = times[Math.floor(times.length / 2)];
    console.log(
      `first textDelta (local worker warm, fake Ollama at once, ${turns} turns): ` +
        `p50 ${p50.toFixed(1)} ms, max ${times.at(-1).toFixed(1)} ms`,
    );
  } finally {
    await app.quit();
    await ollama.close();
  }
});
