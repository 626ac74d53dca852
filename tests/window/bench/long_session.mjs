// Memory over a long session: signed in to a 5,000-thread mailbox with fast polls, threads are
// opened and closed one after another (about one and a third a second, as a user reading
// through the inbox quickly) for TALLOWMERE_BENCH_MINUTES minutes (3 by default; 30 shows the
// long curve). Each minute, with the list back at its top, it prints the proportional set size of
// the core, its web and network processes, their private pages and their anonymous memory, as they
// stand, after a full garbage collection of the page's JavaScript heap and after WebKit's
// memory-pressure handling, with the opens and polls so far; then JavaScriptCore's own account of
// the page's heap and the classes of object that grew most. A session that keeps nothing it should
// not holds level after the first minutes. The anonymous figure is the one to read on a shared
// machine: a library's pages count as private only while no other WebKit program maps them. Each
// figure's PSS is also given by kind of mapping (anonymous, shared memory such as painted tiles
// handed between processes, files and libraries, other), so a growth can be told apart.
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
} from '../harness.mjs';
import {
  anonLine,
  grownClasses,
  heapLine,
  jsHeap,
  kindLines,
  line,
  measure,
  ownLine,
} from './pss.mjs';

const extensionsDir = path.join(path.dirname(binaryPath), 'tests/window/web-extensions');
const minutes = Number(process.env.TALLOWMERE_BENCH_MINUTES || 3);
const threads = 5000;
const htmlThreads = 30;
// The rows opened in turn: enough that the reader meets threads it has not cached for a while.
const openedRows = 600;
const pollMs = 500;
const openEveryMs = 750;

const print = (text) => console.log(text);

// Opens the row's thread and closes it again, in the page (one WebDriver call for both): the
// reader counts as open once a plain message's text or an HTML one's frame shows.
async function openAndClose(app, row) {
  const outcome = await app.executeAsync(
    `const [row, done] = arguments;
     const started = performance.now();
     document.querySelectorAll('.thread-row')[row].click();
     const shown = () =>
       document.querySelector('.thread-reader .message-card-text') !== null ||
       [...document.querySelectorAll('.email-frame-inner')].some((e) => e.style.opacity === '1');
     const closed = () => document.querySelector('.thread-reader') === null;
     const wait = (ready, then) => {
       if (ready()) then();
       else if (performance.now() - started > 20000) done('timed out');
       else setTimeout(() => wait(ready, then), 20);
     };
     wait(shown, () => {
       window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
       wait(closed, () => done(null));
     });`,
    [row],
  );
  if (outcome !== null) throw new Error(`the reader of row ${row + 1}: ${outcome}`);
}

// The list back at its top, as at the start, and a few seconds to paint: the rows in view and the
// layers painted for them are then the same at every figure, whichever row was opened last.
async function atListTop(app) {
  await app.execute(`document.querySelector('.mail-list-rows').scrollTop = 0;`);
  await sleep(3_000);
}

async function collected(app) {
  await app.execute('window.__tallowmereTestCollectGarbage();');
  await sleep(2_000);
  return measure(app);
}

// After WebKit's critical memory-pressure handling, which empties its caches and gives freed pages
// back: what stays then is kept, not cached.
async function released(app) {
  await app.execute('window.__tallowmereTestReleaseMemory();');
  await sleep(2_000);
  return measure(app);
}

test(`memory over ${minutes} minutes of polls and thread opens`, async () => {
  const scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-long-session-'));
  const fakes = await startMailFakes(scratch);
  let app;
  try {
    const { token } = await fakes.gmail.control('POST', '/_fake/mailbox', {
      email: 'bench@example.com',
      threads,
      htmlImages: htmlThreads,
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
    await showInbox(app, { rows: 50 });
    const rows = await pageInInbox(app, { rows: openedRows });
    await atListTop(app);

    const polls = async () =>
      (await fakes.gmail.control('GET', '/_fake/log', undefined, token)).filter(
        (entry) => entry.method === 'GET' && /\/users\/me\/threads\?/.test(entry.path),
      ).length;
    await fakes.gmail.control('DELETE', '/_fake/log', undefined, token);
    print(`memory (PSS) over ${minutes} minutes, ${rows} rows opened in turn:`);
    const report = (label, figures) => {
      print(line(label, figures));
      print(ownLine('  private pages', figures));
      print(anonLine('  anonymous memory', figures));
      for (const kind of kindLines(figures)) print(kind);
    };
    report('start, as it stands', await measure(app));
    report('start, after a garbage collection', await collected(app));
    report('start, after releasing memory', await released(app));
    const firstHeap = await jsHeap(app);
    print(heapLine('', firstHeap));

    const started = Date.now();
    let opens = 0;
    for (let minute = 1; minute <= minutes; minute += 1) {
      while (Date.now() - started < minute * 60_000) {
        const began = Date.now();
        // Every seventh row: the next pass meets rows the last one did not.
        await openAndClose(app, (opens * 7) % rows);
        opens += 1;
        await sleep(Math.max(0, openEveryMs - (Date.now() - began)));
      }
      await atListTop(app);
      const label = `minute ${minute}, ${opens} opens, ${await polls()} polls`;
      report(label, await measure(app));
      report('  after a garbage collection', await collected(app));
      report('  after releasing memory', await released(app));
      const heap = await jsHeap(app);
      print(heapLine('', heap));
      print(`  JS objects grown most since the start: ${grownClasses(firstHeap, heap) || 'none'}`);
    }
  } finally {
    await app?.quit();
    fakes.stop();
    await removeScratch(scratch);
  }
});
