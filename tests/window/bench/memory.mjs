// Memory, process by process: the proportional set size (PSS, from /proc/PID/smaps_rollup) of the
// core, its web process and its network process, beside a bare WebKitGTK window started the same
// way (bare_window.c: one view, its own context, a one-line page, WebKit's defaults), in one run so
// the figures compare. The program is measured at the sign-in screen, signed in to a 1,000-thread
// mailbox with the inbox's first page shown, with every row loaded, after opening and closing 30
// threads of HTML mail with inline images, after opening the same 30 again, after half an hour's
// polls of the unchanged inbox, and last after the web process's memory-pressure handling. Each
// figure is taken once the window has been still for a few seconds, and again after a full garbage
// collection. Both calls come from a web process extension (collect_garbage_extension.c): WebKitGTK
// offers neither in its API. The growth is of the web process after collections.
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import {
  binaryPath,
  pageInInbox,
  removeScratch,
  showInbox,
  sleep,
  startApp,
  startMailFakes,
  waitFor,
} from '../harness.mjs';
import { closeThread } from '../reader_fakes.mjs';
import { line, measure } from './pss.mjs';

const bareBinary = path.join(path.dirname(binaryPath), 'tests/window/bare_window');
// collect_garbage_extension.c, built beside it.
const extensionsDir = path.join(path.dirname(binaryPath), 'tests/window/web-extensions');
const threads = 1000;
const openedThreads = 30;
const settleMs = 3000;
const pollMs = 250;
const polls = 120;

async function settled(app) {
  await sleep(settleMs);
  return measure(app);
}

// The program's figures at a stage, as it stands and then after a full garbage collection of the
// page's JavaScript heap (what a collection frees is garbage, not memory kept).
async function stage(app, label) {
  const before = await settled(app);
  print(line(label, before));
  await app.execute('window.__tallowmereTestCollectGarbage();');
  const collected = await settled(app);
  print(line(`  after a garbage collection`, collected));
  return collected;
}

// Each figure is printed as it is taken, so a run cut short still shows what it measured.
const print = (text) => console.log(text);

const growthLine = (what, from, to) => {
  const growth = ((to.web - from.web) / from.web) * 100;
  return `  the web process ${what}: ${growth >= 0 ? '+' : ''}${growth.toFixed(1)} %`;
};

// The rows are clicked by place, from a script: the list's order is the mailbox's, newest first,
// and WebDriver finds a row out of view not interactable.
async function openAndClose(app, rowIndexes) {
  for (const i of rowIndexes) {
    await app.execute('document.querySelectorAll(".thread-row")[arguments[0]].click();', [i]);
    await waitFor(
      () =>
        app.execute(
          `return [...document.querySelectorAll('.email-frame-inner')].some((e) => e.style.opacity === '1');`,
        ),
      { timeout: 20_000, what: `the reader of thread ${i + 1}` },
    );
    await closeThread(app);
  }
}

// The program through a day's use: sign-in screen, the inbox's first page, every row, 30 HTML
// threads opened and closed and then the same 30 again, `polls` polls of the unchanged inbox, and
// the memory-pressure handling.
async function dayOfUse() {
  const scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-memory-'));
  const fakes = await startMailFakes(scratch);
  let app;
  try {
    const { token } = await fakes.gmail.control('POST', '/_fake/mailbox', {
      email: 'bench@example.com',
      threads,
      htmlImages: openedThreads,
    });
    await fakes.signInAs('bench@example.com', 'Bench Mark');
    app = await startApp({
      env: {
        ...fakes.environment,
        TALLOWMERE_TEST_MAIL_POLL_MS: String(pollMs),
        TALLOWMERE_TEST_WEB_EXTENSIONS_DIR: extensionsDir,
      },
    });
    await app.setWindowRect({ width: 1600, height: 1000 });
    await app.press('button', 'Connect Gmail');
    // The sign-in screen is measured before its button is pressed: the click above waited for it,
    // and the consent round trip to the fakes takes longer than reading /proc.
    print(line(`at the sign-in screen`, await measure(app)));

    await showInbox(app, { rows: 50 });
    await stage(app, `the inbox's first page shown`);

    await pageInInbox(app, { rows: threads });
    const rows = await app.execute('return document.querySelectorAll(".thread-row").length;');
    await app.execute(`document.querySelector('.mail-list-rows').scrollTop = 0;`);
    const loaded = await stage(app, `${rows} rows loaded`);

    // The newsletters are the newest threads, at the top of the list.
    const newsletters = [...Array(openedThreads).keys()];
    await openAndClose(app, newsletters);
    const opened = await stage(app, `${openedThreads} HTML threads opened and closed`);
    print(growthLine('after the threads', loaded, opened));
    // What a thread leaves in caches stays once; what it leaves behind each time is a leak.
    await openAndClose(app, newsletters);
    const reopened = await stage(app, `the same ${openedThreads} threads opened again`);
    print(growthLine('after opening them again', opened, reopened));

    // A poll asks for the inbox's list once; the test-hook period makes half an hour's polls
    // (one every 15 s) pass in a minute or so.
    const gmailLog = () => fakes.gmail.control('GET', '/_fake/log', undefined, token);
    await fakes.gmail.control('DELETE', '/_fake/log', undefined, token);
    await waitFor(
      async () =>
        (await gmailLog()).filter(
          (entry) => entry.method === 'GET' && /\/users\/me\/threads\?/.test(entry.path),
        ).length >= polls,
      { timeout: polls * pollMs * 4 + 30_000, interval: 1_000, what: `${polls} polls` },
    );
    const polled = await stage(app, `${polls} polls (30 minutes) later`);
    print(growthLine('after the polls', reopened, polled));

    // What WebKit does when the system runs short: caches emptied, decoded images and compiled
    // code dropped, free memory returned.
    await app.execute('window.__tallowmereTestReleaseMemory();');
    const released = await settled(app);
    print(line(`after the memory-pressure handling`, released));
    print(growthLine('after the day, pressure handled', loaded, released));
  } finally {
    await app?.quit();
    fakes.stop();
    await removeScratch(scratch);
  }
}

test('memory per process beside a bare WebKitGTK window', async () => {
  print('memory (PSS) per process:');

  const bare = await startApp({ binary: bareBinary, waitForBridge: false });
  try {
    await bare.setWindowRect({ width: 1600, height: 1000 });
    await waitFor(() => bare.execute('return document.readyState === "complete";'), {
      what: 'the bare page',
    });
    print(line('bare WebKitGTK window', await settled(bare)));
  } finally {
    await bare.quit();
  }

  await dayOfUse();
});
