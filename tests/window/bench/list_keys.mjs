// List keys to the next painted frame, and the list itself: in the real window, signed in to a
// generated mailbox of 1,000 threads with the inbox list shown, each j or k (down, then up the
// list) is timed from the key event to the end of the frame painted after it (an animation frame,
// then a task), then each e (archive) the same way. Then the whole inbox is paged in, and closing
// the reader over it is timed to the painted frame with every row drawn again; last, one poll
// of the unchanged inbox is watched for rows React drew again. Prints medians and 95th
// percentiles; the goal is a p95 within one 60 Hz frame (16 ms).
import assert from 'node:assert/strict';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import {
  pageInInbox,
  removeScratch,
  showInbox,
  signIn,
  sleep,
  startApp,
  startMailFakes,
  waitFor,
} from '../harness.mjs';

const presses = 200;
const archivePresses = 40;
const renderRounds = 10;

function figures(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (share) => sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
  return { p50: at(0.5).toFixed(1), p95: at(0.95).toFixed(1) };
}
const batch = 20;

test(`j/k to the next painted frame over ${presses} presses`, async () => {
  const scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-list-keys-'));
  const fakes = await startMailFakes(scratch);
  let app;
  try {
    const { token } = await fakes.gmail.control('POST', '/_fake/mailbox', {
      email: 'bench@example.com',
      threads: 1000,
    });
    await fakes.signInAs('bench@example.com', 'Bench Mark');
    app = await startApp({ env: fakes.environment });
    await app.setWindowRect({ width: 1600, height: 1000 });
    await waitFor(() => app.execute('return innerWidth === 1600;'), { what: 'a 1600 px window' });
    await signIn(app, { followConsent: false });
    const rows = await showInbox(app, { rows: 50 });

    // In batches, so a slow machine stays inside the driver's script time limit. `mode` "jk" goes
    // down, then up the list; "e" archives the selected row each time.
    const timePresses = async (total, mode) => {
      const times = [];
      for (let first = 0; first < total; first += batch) {
        const count = Math.min(batch, total - first);
        times.push(
          ...(await app.executeAsync(
            `const [first, count, rows, mode, done] = arguments;
             const keyOf = (i) =>
               mode === 'e' ? 'e' : Math.floor(i / Math.min(rows - 1, 40)) % 2 === 0 ? 'j' : 'k';
             const times = [];
             // The page's own work: from the key to the first change React commits to the list.
             let started = 0;
             let work = null;
             const changes = new MutationObserver(() => {
               if (work === null) work = performance.now() - started;
             });
             changes.observe(document.querySelector('.mail-list-rows'), {
               subtree: true,
               childList: true,
               attributes: true,
             });
             const press = (i) => {
               const key = keyOf(first + i);
               work = null;
               started = performance.now();
               window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
               requestAnimationFrame(() =>
                 setTimeout(() => {
                   times.push([performance.now() - started, work ?? NaN]);
                   if (i + 1 < count) press(i + 1);
                   else {
                     changes.disconnect();
                     done(times);
                   }
                 }, 0),
               );
             };
             press(0);`,
            [first, count, rows, mode],
          )),
        );
      }
      return times;
    };
    const timed = await timePresses(presses, 'jk');
    assert.equal(timed.length, presses);
    const times = timed.map(([frame]) => frame);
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
    const keyWork = figures(timed.map(([, work]) => work));
    console.log(
      `  of which the page's own work (key to the committed change): p50 ${keyWork.p50} ms, ` +
        `p95 ${keyWork.p95} ms; the rest is WebKit's style, layout, paint and frame clock`,
    );

    const archives = await timePresses(archivePresses, 'e');
    const archived = figures(archives.map(([frame]) => frame));
    const archiveWork = figures(archives.map(([, work]) => work));
    console.log(
      `archive (e) to the next painted frame: p50 ${archived.p50} ms, p95 ${archived.p95} ms ` +
        `over ${archivePresses} presses (goal: p95 ≤ 16 ms); the page's own work: ` +
        `p50 ${archiveWork.p50} ms, p95 ${archiveWork.p95} ms`,
    );

    // Every page of the inbox, by scrolling to the end until no more come. The fake pages by
    // offset, so the threads archived above (and the polls' reordering) move what the last page
    // holds: the list is whole once it stops growing, and the figure below says how many rows.
    await pageInInbox(app);
    const fullRows = await app.execute('return document.querySelectorAll(".thread-row").length;');
    // The list is drawn anew when the reader closes: each round opens a row, then times Escape to
    // the painted frame that holds every row again.
    const renders = [];
    for (let round = 0; round < renderRounds; round++) {
      await app.execute('document.querySelectorAll(".thread-row")[arguments[0]].click();', [
        round * 7,
      ]);
      await waitFor(
        () => app.execute('return document.querySelector(".thread-reader") !== null;'),
        {
          what: 'the reader',
        },
      );
      renders.push(
        await app.executeAsync(
          `const [rows, done] = arguments;
           const started = performance.now();
           window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
           const painted = () =>
             requestAnimationFrame(() =>
               setTimeout(() => {
                 if (document.querySelectorAll('.thread-row').length >= rows)
                   done(performance.now() - started);
                 else painted();
               }, 0),
             );
           painted();`,
          [fullRows],
        ),
      );
    }
    const rendered = figures(renders);
    console.log(
      `the inbox list of ${fullRows} rows drawn anew (the reader closed) to its painted frame: ` +
        `p50 ${rendered.p50} ms, p95 ${rendered.p95} ms over ${renderRounds} closings`,
    );

    // Rows React drew again, told by the props of each row's element fibre: a row drawn again gets
    // a new props object. A j first, which must redraw exactly its two rows, proves the count.
    await app.execute(
      `const key = (el) => Object.keys(el).find((k) => k.startsWith('__reactFiber$'));
       window.__rowProps = () => new Map([...document.querySelectorAll('.thread-row')].map((el) => {
         const fiber = el[key(el)];
         return [el.dataset.threadId, [fiber.memoizedProps, fiber.alternate?.memoizedProps]];
       }));
       window.__redrawnSince = (before) => [...window.__rowProps()].filter(([id, [a, b]]) => {
         const was = before.get(id);
         return !was || was[0] !== a || was[1] !== b;
       }).length;
       window.__rowsBefore = window.__rowProps();`,
    );
    await app.executeAsync(
      `const done = arguments[0];
       window.dispatchEvent(new KeyboardEvent('keydown', { key: 'j', bubbles: true }));
       requestAnimationFrame(() => setTimeout(done, 50));`,
    );
    const afterKey = await app.execute('return window.__redrawnSince(window.__rowsBefore);');
    assert.equal(afterKey, 2, 'a j redraws the two rows whose mark moved');

    const lists = async () =>
      (await fakes.gmail.control('GET', '/_fake/log', undefined, token)).filter(
        (entry) => entry.method === 'GET' && /\/threads\?/.test(entry.path),
      ).length;
    await app.execute('window.__rowsBefore = window.__rowProps();');
    const listsBefore = await lists();
    await waitFor(async () => (await lists()) > listsBefore, {
      timeout: 40_000,
      interval: 250,
      what: 'the next poll',
    });
    await sleep(1500);
    const afterPoll = await app.execute('return window.__redrawnSince(window.__rowsBefore);');
    console.log(`one poll of the unchanged inbox: ${afterPoll} of ${fullRows} rows drawn again`);
    assert.equal(afterPoll, 0, 'an unchanged poll redraws no row');
  } finally {
    await app?.quit();
    fakes.stop();
    await removeScratch(scratch);
  }
});
