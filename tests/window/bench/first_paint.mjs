// Start to first painted page: from asking the driver to start the program to the page having
// painted a frame after its load (two animation frames after "load"), over a few runs. Prints the
// median and each run, and how long the page itself took from its navigation start to that frame.
// Then start to the first inbox rows painted, signed in to a generated mailbox of 1,000 threads:
// from asking the driver to start the program to the frame painted with the inbox's rows, the
// sidebar's Inbox pressed as soon as it shows; beside it the floor, a bare WebKitGTK window
// (bare_window.c) whose page asks the fake Gmail for the same inbox page and its batch of
// metadata and draws the rows, timed the same way.
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { test } from 'node:test';

import {
  binaryPath,
  scratchFolder,
  showInbox,
  signIn,
  startApp,
  startMailFakes,
  waitFor,
} from '../harness.mjs';
import { median, ratio } from './paint_floor.mjs';

const runs = 3;
const bareBinary = path.join(path.dirname(binaryPath), 'tests/window/bare_window');

test(`start to first painted page over ${runs} runs`, async () => {
  const totals = [];
  const pagePaints = [];
  for (let run = 0; run < runs; run++) {
    const started = performance.now();
    const app = await startApp({ waitForBridge: false });
    try {
      const paint = await app.executeAsync(`
        const done = arguments[arguments.length - 1];
        const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now())));
        if (document.readyState === 'complete') painted();
        else window.addEventListener('load', painted, { once: true });`);
      totals.push(performance.now() - started);
      pagePaints.push(paint);
    } finally {
      await app.quit();
    }
  }
  const sorted = [...totals].sort((a, b) => a - b);
  console.log(
    `start to first painted page: median ${sorted[Math.floor(runs / 2)].toFixed(0)} ms ` +
      `(runs: ${totals.map((t) => t.toFixed(0)).join(', ')} ms; of which in the page, from its ` +
      `navigation start: ${pagePaints.map((p) => p.toFixed(0)).join(', ')} ms)`,
  );
});

// The bare window's page: the inbox's first page and its metadata asked for as the page does, the
// rows drawn, and the wall clock of the frame painted after them kept in `window.__rowsPainted`.
const barePage = ({
  gmail,
  batch,
  token,
}) => `<!doctype html><meta charset="utf-8"><title>bare</title>
<div id="rows"></div>
<script>
const auth = { Authorization: 'Bearer ${token}' };
const metadata = 'format=metadata&metadataHeaders=From&metadataHeaders=Subject';
fetch('${gmail}/gmail/v1/users/me/threads?maxResults=60&labelIds=INBOX', { headers: auth })
  .then((response) => response.json())
  .then((list) => {
    const boundary = 'bare_' + Date.now();
    const body = list.threads.map((t, i) => ['--' + boundary, 'Content-Type: application/http',
      'Content-ID: <item' + i + '>', '', 'GET /gmail/v1/users/me/threads/' + t.id + '?' + metadata].join('\\r\\n') + '\\r\\n')
      .join('\\r\\n') + '\\r\\n--' + boundary + '--';
    return fetch('${batch}', { method: 'POST', body,
      headers: { ...auth, 'Content-Type': 'multipart/mixed; boundary=' + boundary } });
  })
  .then((response) => Promise.all([response.headers.get('Content-Type'), response.text()]))
  .then(([type, text]) => {
    const answerBoundary = /boundary=("?)([^";]+)\\1/.exec(type)[2];
    const rows = document.getElementById('rows');
    for (const part of text.split('--' + answerBoundary)) {
      const start = part.indexOf('{');
      if (start < 0) continue;
      const thread = JSON.parse(part.slice(start, part.lastIndexOf('}') + 1));
      const last = thread.messages.at(-1);
      const header = (name) => last.payload.headers.find((h) => h.name === name)?.value ?? '';
      const row = document.createElement('div');
      row.className = 'row';
      row.style.cssText = 'display:flex;gap:12px;padding:10px 16px;border-bottom:1px solid #ddd';
      for (const text of [header('From'), header('Subject') + ' ' + last.snippet,
                          new Date(Number(last.internalDate)).toLocaleDateString()]) {
        const cell = document.createElement('span');
        cell.textContent = text;
        row.append(cell);
      }
      rows.append(row);
    }
    requestAnimationFrame(() => setTimeout(() => (window.__rowsPainted = Date.now()), 0));
  });
</script>`;

// The program's page: the sidebar's Inbox pressed as soon as it is there, then the wall clock of
// the frame painted with the inbox's rows.
const inboxRowsPainted = `const done = arguments[arguments.length - 1];
  let pressed = false;
  const check = () => {
    if (!pressed) {
      const inbox = [...document.querySelectorAll('nav[aria-label=Sidebar] .nav-item-main')].find(
        (b) => b.querySelector('.nav-item-label')?.textContent === 'Inbox');
      if (inbox) { inbox.click(); pressed = true; }
    }
    if (pressed && document.querySelector('.thread-row'))
      requestAnimationFrame(() => setTimeout(() => done(Date.now()), 0));
    else requestAnimationFrame(check);
  };
  check();`;

test(`start to the first inbox rows painted over ${runs} runs, beside a bare window`, async () => {
  const scratch = await scratchFolder('tallowmere-first-rows-');
  const fakes = await startMailFakes(scratch);
  const dataHome = path.join(scratch, 'data');
  try {
    const { token } = await fakes.gmail.control('POST', '/_fake/mailbox', {
      email: 'bench@example.com',
      threads: 1000,
    });
    await fakes.signInAs('bench@example.com', 'Bench Mark');
    const first = await startApp({ env: fakes.environment, dataHome });
    let origins;
    try {
      await signIn(first, { followConsent: false });
      await showInbox(first);
      origins = await first.execute('return window.__TALLOWMERE_CONFIG__.origins;');
    } finally {
      await first.quit();
    }
    const page = path.join(scratch, 'bare-inbox.html');
    await writeFile(
      page,
      barePage({
        gmail: origins.gmailApi,
        batch: `${origins.googleApi}/batch/gmail/v1`,
        token,
      }),
    );

    const program = [];
    const bare = [];
    for (let run = 0; run < runs; run++) {
      let started = Date.now();
      const app = await startApp({ env: fakes.environment, dataHome, waitForBridge: false });
      try {
        program.push((await app.executeAsync(inboxRowsPainted)) - started);
      } finally {
        await app.quit();
      }
      started = Date.now();
      const window = await startApp({
        binary: bareBinary,
        args: ['--automation', pathToFileURL(page).href],
        waitForBridge: false,
      });
      try {
        const painted = await waitFor(
          () => window.execute('return window.__rowsPainted ?? false;'),
          {
            interval: 10,
            what: "the bare window's rows",
          },
        );
        bare.push(painted - started);
      } finally {
        await window.quit();
      }
    }
    const figures = (list) => list.map((t) => t.toFixed(0)).join(', ');
    console.log(
      `start to the first inbox rows painted: median ${median(program).toFixed(0)} ms ` +
        `(${figures(program)} ms) against a bare window's ${median(bare).toFixed(0)} ms ` +
        `(${figures(bare)} ms): ${ratio(median(program), median(bare))}`,
    );
  } finally {
    fakes.stop();
  }
});
