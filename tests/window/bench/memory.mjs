// Memory, process by process: the proportional set size (PSS, from /proc/PID/smaps_rollup) of the
// core, its web process and its network process, beside a bare WebKitGTK window started the same
// way (bare_window.c: one view, its own context, a one-line page), in one run so the figures
// compare. The program is measured at the sign-in screen, signed in to a 1,000-thread mailbox with
// the inbox's first page shown, with every row loaded, and after opening and closing 30 threads
// of HTML mail with inline images; each figure is taken once the window has been still for a few
// seconds.
import { mkdtemp, readdir, readFile, readlink } from 'node:fs/promises';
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

const bareBinary = path.join(path.dirname(binaryPath), 'tests/window/bare_window');
const threads = 1000;
const openedThreads = 30;
const settleMs = 3000;

async function parentOf(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

// Every process below `root`, with the name of what it runs.
async function descendants(root) {
  const parents = new Map();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      parents.set(Number(entry), await parentOf(entry));
    } catch {
      // gone meanwhile
    }
  }
  const below = [];
  const walk = (pid) => {
    for (const [child, parent] of parents) {
      if (parent === pid) {
        below.push(child);
        walk(child);
      }
    }
  };
  walk(root);
  return below;
}

async function pssKiB(pid) {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
  return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]);
}

// PSS in MiB of the program itself and of WebKit's web and network processes below it (a
// sandbox's helper processes count with the process they start).
async function measure(app) {
  const core = await app.pid();
  const figures = { core: await pssKiB(core), web: 0, network: 0 };
  for (const pid of await descendants(core)) {
    try {
      const exe = path.basename(await readlink(`/proc/${pid}/exe`));
      const kind = /WebProcess/.test(exe) ? 'web' : /NetworkProcess/.test(exe) ? 'network' : null;
      if (kind) figures[kind] += await pssKiB(pid);
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  const mib = (kib) => kib / 1024;
  return {
    core: mib(figures.core),
    web: mib(figures.web),
    network: mib(figures.network),
    total: mib(figures.core + figures.web + figures.network),
  };
}

const line = (label, m) =>
  `${label.padEnd(44)} total ${m.total.toFixed(0).padStart(4)} MiB ` +
  `(core ${m.core.toFixed(0)}, web ${m.web.toFixed(0)}, network ${m.network.toFixed(0)})`;

async function settled(app) {
  await sleep(settleMs);
  return measure(app);
}

test('memory per process beside a bare WebKitGTK window', async () => {
  const report = [];

  const bare = await startApp({ binary: bareBinary, waitForBridge: false });
  try {
    await bare.setWindowRect({ width: 1600, height: 1000 });
    await waitFor(() => bare.execute('return document.readyState === "complete";'), {
      what: 'the bare page',
    });
    report.push(line('bare WebKitGTK window', await settled(bare)));
  } finally {
    await bare.quit();
  }

  const scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-memory-'));
  const fakes = await startMailFakes(scratch);
  let app;
  try {
    await fakes.gmail.control('POST', '/_fake/mailbox', {
      email: 'bench@example.com',
      threads,
      htmlImages: openedThreads,
    });
    await fakes.signInAs('bench@example.com', 'Bench Mark');
    app = await startApp({ env: fakes.environment });
    await app.setWindowRect({ width: 1600, height: 1000 });
    await app.press('button', 'Connect Gmail');
    // The sign-in screen is measured before its button is pressed: the click above waited for it,
    // and the consent round trip to the fakes takes longer than reading /proc.
    report.push(line('the program at the sign-in screen', await measure(app)));

    await showInbox(app, { rows: 50 });
    report.push(line('signed in, the inbox first page shown', await settled(app)));

    await pageInInbox(app, { rows: threads });
    const rows = await app.execute('return document.querySelectorAll(".thread-row").length;');
    await app.execute(`document.querySelector('.mail-list-rows').scrollTop = 0;`);
    const loaded = await settled(app);
    report.push(line(`with ${rows} rows loaded`, loaded));

    // The newsletters are the newest threads, at the top of the list.
    for (let i = 0; i < openedThreads; i++) {
      await app.execute('document.querySelectorAll(".thread-row")[arguments[0]].click();', [i]);
      await waitFor(
        () =>
          app.execute(
            `return [...document.querySelectorAll('.email-frame-inner')].some((e) => e.style.opacity === '1');`,
          ),
        { timeout: 20_000, what: `the reader of thread ${i + 1}` },
      );
      await app.execute(
        `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));`,
      );
      await waitFor(
        () => app.execute('return document.querySelector(".thread-reader") === null;'),
        {
          what: 'the list again',
        },
      );
    }
    const opened = await settled(app);
    report.push(line(`after opening and closing ${openedThreads} HTML threads`, opened));
    const growth = ((opened.web - loaded.web) / loaded.web) * 100;
    report.push(
      `  the web process after the threads: ${growth >= 0 ? '+' : ''}${growth.toFixed(1)} %`,
    );
  } finally {
    await app?.quit();
    fakes.stop();
    await removeScratch(scratch);
  }
  console.log(`memory (PSS) per process:\n${report.join('\n')}`);
});
