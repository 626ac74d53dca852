// One mail of 80 remote images of 14 MiB each, once its images are allowed: the peak resident
// memory (VmHWM) of the core and of its web process, and the longest a 50 ms timer of the page
// runs late, from the click on the thread's row until the frame's images have settled. Measured on
// opening (the mail's budget shown, the rest behind "Load more images"), and again after asking
// for more until every image is shown. Only 127.0.0.1 is contacted.
import { readFile, readlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import {
  elementKey,
  processIds,
  processStatus,
  showInbox,
  signedInApp,
  sleep,
  waitFor,
} from '../harness.mjs';
import { startLargeImages } from '../large_images.mjs';

const count = 80;
const imageBytes = 14 * 1024 * 1024;
const thread = '1900000000000000';

async function webProcessOf(core) {
  for (const pid of await processIds()) {
    if ((await processStatus(pid))?.parent !== core) continue;
    try {
      if (/WebProcess/.test(path.basename(await readlink(`/proc/${pid}/exe`)))) return pid;
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  throw new Error('no web process below the core');
}

async function memoryMiB(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]);
  return { now: kib('VmRSS') / 1024, peak: kib('VmHWM') / 1024 };
}

// Resets the peak to the present size.
const resetPeak = (pid) => writeFile(`/proc/${pid}/clear_refs`, '5');

const states = (app) =>
  app.execute(
    `const doc = document.querySelector('.email-frame iframe')?.contentDocument;
     const all = doc ? [...doc.querySelectorAll('img.remote')] : [];
     return {
       shown: all.filter((img) => img.src.startsWith('mail-image:') && img.complete).length,
       more: [...document.querySelectorAll('button')].some((b) => b.textContent === 'Load more images'),
       open: document.querySelector('.email-frame-inner')?.style.opacity === '1',
     };`,
  );

// A 50 ms timer on the page; resolves with the longest it ran late since the last call.
const startStallProbe = (app) =>
  app.execute(
    `window.__stall = { worst: 0, last: performance.now() };
     clearInterval(window.__stallTimer);
     window.__stallTimer = setInterval(() => {
       const now = performance.now();
       window.__stall.worst = Math.max(window.__stall.worst, now - window.__stall.last - 50);
       window.__stall.last = now;
     }, 50);`,
  );
const worstStall = (app) => app.execute('return Math.round(window.__stall.worst);');

// Waits until the frame is shown and its shown images stop changing for two seconds.
async function settle(app) {
  let previous = -1;
  let quietSince = Date.now();
  return waitFor(
    async () => {
      const now = await states(app);
      if (!now.open) return null;
      if (now.shown !== previous) {
        previous = now.shown;
        quietSince = Date.now();
        return null;
      }
      return Date.now() - quietSince > 2000 ? now : null;
    },
    { timeout: 600_000, interval: 250, what: 'the images to settle' },
  );
}

test(`a mail of ${count} remote images of 14 MiB`, async () => {
  const images = await startLargeImages(imageBytes);
  let session;
  try {
    session = await signedInApp({
      scratchPrefix: 'tallowmere-bench-images-',
      account: { email: 'images@example.com', name: 'Image Bench' },
      env: { TALLOWMERE_TEST_ALLOW_LOOPBACK: '1' },
      size: { width: 1400, height: 1000 },
      prepare: async ({ fakes }) => {
        await fakes.gmail.control('POST', '/_fake/mailbox', {
          email: 'images@example.com',
          remoteImages: { origin: images.origin, count },
        });
      },
    });
    const { app } = session;
    await showInbox(app, { rows: 1 });
    await sleep(2000);
    const core = await app.pid();
    const web = await webProcessOf(core);
    const before = { core: await memoryMiB(core), web: await memoryMiB(web) };
    await Promise.all([resetPeak(core), resetPeak(web)]);

    const report = (label, shown) =>
      Promise.all([memoryMiB(core), memoryMiB(web), worstStall(app)]).then(([c, w, stall]) =>
        console.log(
          `${label}: ${shown}/${count} images shown; core ${before.core.now.toFixed(0)} → peak ` +
            `${c.peak.toFixed(0)} MiB (now ${c.now.toFixed(0)}); web process ${before.web.now.toFixed(0)} → ` +
            `peak ${w.peak.toFixed(0)} MiB (now ${w.now.toFixed(0)}); longest 50 ms timer delay ${stall} ms; ` +
            `${images.requests().length} downloads`,
        ),
      );

    await startStallProbe(app);
    const row = await app.execute(
      `return document.querySelector('.thread-row[data-thread-id="${thread}"]');`,
    );
    await app.click(row[elementKey]);
    let now = await settle(app);
    await report('opened', now.shown);

    while (now.more) {
      await app.execute(
        "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Load more images').click();",
      );
      await waitFor(async () => (await states(app)).shown > now.shown, {
        timeout: 120_000,
        what: 'more images',
      });
      now = await settle(app);
    }
    await report('every image asked for', now.shown);
  } finally {
    await session?.stop();
    await images.close();
  }
});
