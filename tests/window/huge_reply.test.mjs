// A local model that streams an 18 MB reply in three 6 MB pieces, through the real worker script
// and the fake Ollama: the chat shows the first 1 MiB with the store's cut note, and the next turn's
// reply streams as usual. Needs a session bus with an unlocked keyring (run-window.sh).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { keys, signedInApp, waitFor } from './harness.mjs';

const piece = 6_000_000;
const kept = 1024 * 1024;
const cutNote = `[reply cut: ${3 * piece - kept} more characters]`;

const say = (message, done = false) => ({
  line: { message: { role: 'assistant', content: '', ...message }, done },
});
const reply = (...texts) => ({
  rounds: [{ chunks: [...texts.map((content) => say({ content })), say({}, true)] }],
});

let session;
let ollama;
let app;

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-huge-reply-',
    account: { email: 'me@example.com', name: 'Me Example' },
    ollama: true,
    size: { width: 1600, height: 1000 },
    agent: { providerId: 'ollama', ollamaModel: 'qwen3:8b' },
  });
  ({ app, ollama } = session);
});

after(() => session?.stop());

// The agent's text messages of the transcript, as the page holds them.
const agentTexts = () =>
  app.execute(
    `return [...document.querySelectorAll('.agent-chat-transcript .agent-text-message')]
       .filter((m) => m.dataset.role !== 'user').map((m) => m.textContent);`,
  );

const send = async (text) => {
  const field = await waitFor(() => app.named('textarea:not(:disabled)', 'Message'), {
    what: 'the message field',
  });
  await app.sendKeys(field, text);
  await app.sendKeys(field, keys.enter);
};

test('an 18 MB reply shows cut at 1 MiB and the next turn streams as usual', async () => {
  ollama.setScenario(reply(...[0, 1, 2].map((i) => String(i).repeat(piece))));
  await app.press('button', 'New chat');
  await send('Say a lot');
  const cut = await waitFor(
    async () => (await agentTexts()).find((text) => text.includes(cutNote)) ?? null,
    { timeout: 120_000, interval: 500, what: 'the reply with its cut note' },
  );
  assert.ok(cut.startsWith('0'.repeat(kept)), 'the first 1 MiB is kept');
  assert.ok(cut.length < kept + cutNote.length + 200, `${cut.length} characters shown`);

  ollama.setScenario(reply('The second reply.'));
  await send('And now briefly');
  await waitFor(
    async () => (await agentTexts()).some((text) => text.includes('The second reply.')),
    {
      timeout: 60_000,
      what: "the next turn's reply",
    },
  );
});
