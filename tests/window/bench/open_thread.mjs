// Opening a thread of 20 HTML messages to the painted reader: in the real window, signed in to a
// fake mailbox holding one such thread, a click on its row is timed (on the page's clock) to the
// first frame painted after all 20 mail frames are shown. Prints the first open (the thread from
// Gmail) and the median of five more (the thread from the mailbox's cache).
import assert from 'node:assert/strict';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import {
  removeScratch,
  showInbox,
  signIn,
  startApp,
  startMailFakes,
  waitFor,
} from '../harness.mjs';

const messages = 20;

// Clicks the row and resolves with the milliseconds until the painted reader.
const timeOpen = (app) =>
  app.executeAsync(
    `const [count, done] = arguments;
     const row = document.querySelector('.thread-row');
     const started = performance.now();
     row.click();
     const check = () => {
       const shown = [...document.querySelectorAll('.email-frame-inner')].filter((e) => e.style.opacity === '1');
       if (shown.length === count) requestAnimationFrame(() => setTimeout(() => done(performance.now() - started), 0));
       else if (performance.now() - started > 30000) done(-1);
       else requestAnimationFrame(check);
     };
     requestAnimationFrame(check);`,
    [messages],
  );

const closeReader = async (app) => {
  await app.execute(
    "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));",
  );
  await waitFor(() => app.execute('return document.querySelector(".thread-reader") === null;'), {
    what: 'the list again',
  });
};

test(`a thread of ${messages} HTML messages to the painted reader`, async () => {
  const scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-open-thread-'));
  const fakes = await startMailFakes(scratch);
  let app;
  try {
    await fakes.gmail.control('POST', '/_fake/mailbox', {
      email: 'bench@example.com',
      htmlMessages: messages,
    });
    await fakes.signInAs('bench@example.com', 'Bench Mark');
    app = await startApp({ env: fakes.environment });
    await app.setWindowRect({ width: 1400, height: 1000 });
    await signIn(app, { followConsent: false });
    await showInbox(app);

    const first = await timeOpen(app);
    assert.ok(first > 0, 'all frames shown within 30 s');
    const again = [];
    for (let i = 0; i < 5; i++) {
      await closeReader(app);
      const time = await timeOpen(app);
      assert.ok(time > 0);
      again.push(time);
    }
    again.sort((a, b) => a - b);
    console.log(
      `open a thread of ${messages} HTML messages to the painted reader: first ${first.toFixed(0)} ms, ` +
        `again (cached thread) median ${again[2].toFixed(0)} ms, max ${again.at(-1).toFixed(0)} ms`,
    );
  } finally {
    await app?.quit();
    fakes.stop();
    await removeScratch(scratch);
  }
});
