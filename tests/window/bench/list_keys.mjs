// List keys to the next painted frame: in the real window, signed in to a generated mailbox of
// 1,000 threads with the inbox list shown, each j or k (down, then up the list) is timed from the
// key event to the end of the frame painted after it (an animation frame, then a task). Prints
// the median and the 95th percentile; the goal is a p95 within one 60 Hz frame (16 ms).
import assert from 'node:assert/strict';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { removeScratch, startApp, startMailFakes, waitFor } from '../harness.mjs';

const presses = 200;
const batch = 20;
const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

test(`j/k to the next painted frame over ${presses} presses`, async () => {
  const scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-list-keys-'));
  const fakes = await startMailFakes(scratch);
  let app;
  try {
    await fakes.gmail.control('POST', '/_fake/mailbox', {
      email: 'bench@example.com',
      threads: 1000,
    });
    await fakes.signInAs('bench@example.com', 'Bench Mark');
    app = await startApp({ env: fakes.environment });
    await app.setWindowRect({ width: 1600, height: 1000 });
    await waitFor(() => app.execute('return innerWidth === 1600;'), { what: 'a 1600 px window' });
    const connect = await waitFor(
      () =>
        app.execute(
          'return [...document.querySelectorAll("button")].find((b) => b.textContent === "Connect Gmail") ?? null;',
        ),
      { what: 'the sign-in screen' },
    );
    await app.click(connect[elementKey]);
    const inbox = await waitFor(
      () =>
        app.execute(
          'return [...document.querySelectorAll("nav[aria-label=Sidebar] button")].find((b) => b.textContent === "Inbox") ?? null;',
        ),
      { timeout: 30_000, what: 'the frame' },
    );
    await app.click(inbox[elementKey]);
    const rows = await waitFor(
      async () => {
        const count = await app.execute('return document.querySelectorAll(".thread-row").length;');
        return count >= 50 && count;
      },
      { timeout: 30_000, what: 'the inbox rows' },
    );

    // In batches, so a slow machine stays inside the driver's script time limit.
    const times = [];
    for (let first = 0; first < presses; first += batch) {
      const count = Math.min(batch, presses - first);
      times.push(
        ...(await app.executeAsync(
          `const [first, count, rows, done] = arguments;
           const times = [];
           const stride = Math.min(rows - 1, 40);
           const press = (i) => {
             const key = Math.floor((first + i) / stride) % 2 === 0 ? 'j' : 'k';
             const started = performance.now();
             window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
             requestAnimationFrame(() =>
               setTimeout(() => {
                 times.push(performance.now() - started);
                 if (i + 1 < count) press(i + 1);
                 else done(times);
               }, 0),
             );
           };
           press(0);`,
          [first, count, rows],
        )),
      );
    }
    assert.equal(times.length, presses);
    const sorted = [...times].sort((a, b) => a - b);
    const at = (share) => sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
    const selected = await app.execute(
      'return document.querySelector(".thread-row[aria-selected=true]")?.dataset.threadId ?? null;',
    );
    assert.ok(selected, 'a row is selected');
    console.log(
      `list keys (j/k) to the next painted frame, ${rows} rows of a 1,000-thread mailbox: ` +
        `p50 ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms ` +
        `over ${presses} presses (goal: p95 ≤ 16 ms)`,
    );
  } finally {
    await app?.quit();
    fakes.stop();
    await removeScratch(scratch);
  }
});
