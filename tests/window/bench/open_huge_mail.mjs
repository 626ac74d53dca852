// Opening one 4.4 MB mail of 60,000 small tables: in the real window, signed in to a fake mailbox
// holding only that mail, a page-side ticker (a message-channel task after a message-channel task)
// notes the longest gap between two of its ticks, the longest task that held the page, from the
// click on the row until a second after the mail frame shows; then again while the whole message
// is shown after "Show the whole message". Prints both gaps and the time to the shown frame.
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

const tables = 60_000;

// Runs `start` (page code) with the ticker running and resolves with {gap, shownAfter} once
// `shown` (page code returning a boolean) holds and a quiet second has passed.
async function timeBlocked(app, start, shown) {
  await app.execute(
    `const bench = (window.__hugeMailBench = {});
     const started = performance.now();
     let last = started;
     let gap = 0;
     let shownAt;
     const channel = new MessageChannel();
     channel.port1.onmessage = () => {
       const now = performance.now();
       gap = Math.max(gap, now - last);
       last = now;
       if (shownAt === undefined && (${shown})()) shownAt = now;
       if (shownAt !== undefined && now - shownAt > 1000)
         bench.result = { gap, shownAfter: shownAt - started };
       else channel.port2.postMessage(0);
     };
     channel.port2.postMessage(0);
     (${start})();`,
  );
  return waitFor(() => app.execute('return window.__hugeMailBench.result ?? null;'), {
    timeout: 120_000,
    interval: 500,
    what: 'the mail shown and a quiet second after it',
  });
}

const frameShown = `() => document.querySelector('.email-frame-inner')?.style.opacity === '1'`;
const wholeShown = `() => document.querySelector('.email-frame iframe')?.contentDocument?.getElementById('huge-end') != null
  && document.querySelector('.email-frame')?.dataset.piecesLeft === undefined`;

test(`a mail of ${tables} small tables opens without holding the page`, async () => {
  const scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-huge-mail-'));
  const fakes = await startMailFakes(scratch);
  let app;
  try {
    await fakes.gmail.control('POST', '/_fake/mailbox', {
      email: 'bench@example.com',
      hugeMailTables: tables,
    });
    await fakes.signInAs('bench@example.com', 'Bench Mark');
    app = await startApp({ env: fakes.environment });
    await app.setWindowRect({ width: 1400, height: 1000 });
    await signIn(app, { followConsent: false });
    await showInbox(app);

    const open = await timeBlocked(
      app,
      `() => document.querySelector('.thread-row').click()`,
      frameShown,
    );
    const whole = await timeBlocked(
      app,
      `() => document.querySelector('.email-frame-whole')?.click()`,
      wholeShown,
    );
    console.log(
      `open a mail of ${tables} small tables (4.4 MB): longest blocked task ${open.gap.toFixed(0)} ms, ` +
        `frame shown after ${open.shownAfter.toFixed(0)} ms; show the whole message: longest blocked ` +
        `task ${whole.gap.toFixed(0)} ms, all shown after ${whole.shownAfter.toFixed(0)} ms`,
    );
  } finally {
    await app?.quit();
    fakes.stop();
    await removeScratch(scratch);
  }
});
