// Mails of remote images, once their images are allowed: the peak resident memory (VmHWM) of the
// core and of its web process, and the longest a 50 ms timer of the page runs late, from the click
// on the thread's row until the frame's images have settled (and the downloads stopped). Mails:
// 80 images of 14 MiB each, on opening (the mail's budget shown, the rest behind "Load more
// images") and after asking for more twice; 40 PNGs of 568 KB that decode to 12000 × 12000 pixels;
// one style of 40 endless backgrounds; 40 pages of HTML sent as images; 1,500 distinct tiny images.
// Only 127.0.0.1 is contacted.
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
import { closeThread } from '../reader_fakes.mjs';

const count = 80;
const imageBytes = 14 * 1024 * 1024;
const thread = '1900000000000000';
const threadAfter = (n) => (BigInt(`0x${thread}`) + BigInt(n)).toString(16);

const repeat = (n, write) => Array.from({ length: n }, (_, i) => write(i)).join('');
const hostileMails = (origin) => [
  {
    label: '40 PNGs of 568 KB decoding to 12000 × 12000',
    subject: 'Bitmap bombs',
    html: repeat(40, (i) => `<img class="remote" src="${origin}/bomb/${i}.png">`),
  },
  {
    label: 'one style of 40 endless backgrounds',
    subject: 'One style of many backgrounds',
    html: `<div style="width:90px;height:90px;background:${repeat(40, (i) => `${i ? ', ' : ''}url(${origin}/endless/${i}.png)`)}"></div>`,
  },
  {
    label: '40 pages of 14 MiB of HTML sent as images',
    subject: 'Pages sent as images',
    html: repeat(
      40,
      (i) => `<img class="remote" src="${origin}/html/${i}.png" width="9" height="9">`,
    ),
  },
  {
    label: '1,500 tiny images',
    subject: 'Many tiny images',
    html: repeat(
      1500,
      (i) => `<img class="remote" src="${origin}/tiny/${i}.png" width="2" height="2">`,
    ),
  },
];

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

// Waits until the frame is shown and its shown images and the downloads stop changing for two
// seconds.
async function settle(app, images) {
  let previous = '';
  let quietSince = Date.now();
  return waitFor(
    async () => {
      const now = await states(app);
      if (!now.open) return null;
      const seen = `${now.shown} ${images.requests().length}`;
      if (seen !== previous) {
        previous = seen;
        quietSince = Date.now();
        return null;
      }
      return Date.now() - quietSince > 2000 ? now : null;
    },
    { timeout: 600_000, interval: 250, what: 'the images to settle' },
  );
}

const clickMore = (app) =>
  app.execute(
    "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Load more images').click();",
  );

test(`mails of remote images: ${count} of 14 MiB, bitmap bombs, endless, wrong and many tiny ones`, async () => {
  const images = await startLargeImages(imageBytes);
  const mails = hostileMails(images.origin);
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
          remoteImages: { origin: images.origin, count, mails },
        });
      },
    });
    const { app } = session;
    await showInbox(app, { rows: 1 + mails.length });
    await sleep(2000);
    const core = await app.pid();
    const web = await webProcessOf(core);
    let before;
    let downloadsBefore = 0;
    const start = async () => {
      before = { core: await memoryMiB(core), web: await memoryMiB(web) };
      downloadsBefore = images.requests().length;
      await Promise.all([resetPeak(core), resetPeak(web)]);
      await startStallProbe(app);
    };

    const report = (label, shown) =>
      Promise.all([memoryMiB(core), memoryMiB(web), worstStall(app)]).then(([c, w, stall]) =>
        console.log(
          `${label}: ${shown} images shown; core ${before.core.now.toFixed(0)} → peak ` +
            `${c.peak.toFixed(0)} MiB (now ${c.now.toFixed(0)}); web process ${before.web.now.toFixed(0)} → ` +
            `peak ${w.peak.toFixed(0)} MiB (now ${w.now.toFixed(0)}); longest 50 ms timer delay ${stall} ms; ` +
            `${images.requests().length - downloadsBefore} downloads`,
        ),
      );
    const open = async (id) => {
      const row = await app.execute(
        `return document.querySelector('.thread-row[data-thread-id="${id}"]');`,
      );
      await app.click(row[elementKey]);
    };

    await start();
    await open(thread);
    let now = await settle(app, images);
    await report(`${count} of 14 MiB, opened`, now.shown);
    for (let round = 1; round <= 2 && now.more; round++) {
      await clickMore(app);
      await waitFor(async () => (await states(app)).shown > now.shown, {
        timeout: 120_000,
        what: 'more images',
      });
      now = await settle(app, images);
      await report(`${count} of 14 MiB, "Load more images" ${round}×`, now.shown);
    }
    await closeThread(app);

    for (const [index, mail] of mails.entries()) {
      await sleep(1000);
      await start();
      await open(threadAfter(index + 1));
      now = await settle(app, images);
      await report(`${mail.label}${now.more ? ' (more behind the button)' : ''}`, now.shown);
      await closeThread(app);
    }
  } finally {
    await session?.stop();
    await images.close();
  }
});
