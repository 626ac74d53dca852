// Search to its painted rows: in the real window, signed in to a generated mailbox of 1,000
// threads with the inbox shown, the search dialog is opened, a query typed and Enter pressed; the
// time from Enter's key event to the frame painted with the result rows is taken on the page's
// clock, with the longest frame while the dialog is open (from its first frame to Escape, the rows
// shown for half a second) and the frames that drew it. The first search of the session is told
// on its own, the others by their median.
// Beside it the floor in the same window: the same search and batch asked of the fake Gmail by
// plain fetch calls and the rows drawn by plain DOM calls in an overlay like the dialog's.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  keys,
  scratchFolder,
  showInbox,
  signIn,
  sleep,
  startApp,
  startMailFakes,
  waitFor,
} from '../harness.mjs';
import { longestFrameSince, median, ratio, removeFloor, watchFrames } from './paint_floor.mjs';

const runs = 11;
const shownMs = 500;
const query = 'Generated';
const hits = 15;
const limitMs = 10_000;

// Watches for Enter in the search field, then (on every change to the page, as the floor knows when
// it drew) for the rows; resolves with the ms from Enter to the frame painted after the rows, and
// Enter's page time.
const watchEnter = `
  window.__benchSearch = new Promise((resolve) => {
    const onEnter = (event) => {
      if (event.key !== 'Enter') return;
      window.removeEventListener('keydown', onEnter, { capture: true });
      const started = performance.now();
      // A search already running went out on a pause in the typing, before Enter: not timed.
      if (document.querySelector('[role=dialog][aria-label=Search] .list-overlay-busy')) {
        resolve({ ms: 0, started, early: true });
        return;
      }
      const rows = () =>
        document.querySelectorAll('[role=dialog][aria-label=Search] [role=option]').length === ${hits};
      const changes = new MutationObserver(() => {
        if (!rows()) return;
        changes.disconnect();
        requestAnimationFrame(() => setTimeout(() =>
          resolve({ ms: performance.now() - started, started }), 0));
      });
      changes.observe(document.body, { subtree: true, childList: true });
      setTimeout(() => {
        changes.disconnect();
        resolve({ ms: -1, started });
      }, ${limitMs});
    };
    window.addEventListener('keydown', onEnter, { capture: true });
  });`;

// The floor: the search and its batch fetched, parsed and drawn as rows in a plain overlay.
const floorSearch = `const [gmail, batch, token, q, hits, done] = arguments;
  const started = performance.now();
  const auth = { Authorization: 'Bearer ' + token };
  const metadata = 'format=metadata&metadataHeaders=From&metadataHeaders=Subject';
  fetch(gmail + '/gmail/v1/users/me/threads?' + new URLSearchParams({ q, maxResults: hits }), { headers: auth })
    .then((response) => response.json())
    .then((list) => {
      const boundary = 'bench_' + Date.now();
      const body = list.threads.map((t, i) => ['--' + boundary, 'Content-Type: application/http',
        'Content-ID: <item' + i + '>', '', 'GET /gmail/v1/users/me/threads/' + t.id + '?' + metadata].join('\\r\\n') + '\\r\\n')
        .join('\\r\\n') + '\\r\\n--' + boundary + '--';
      return fetch(batch, { method: 'POST', body,
        headers: { ...auth, 'Content-Type': 'multipart/mixed; boundary=' + boundary } })
        .then((response) => Promise.all([response.headers.get('Content-Type'), response.text()]))
        .then(([type, text]) => {
          const answerBoundary = /boundary=("?)([^";]+)\\1/.exec(type)[2];
          const threads = text.split('--' + answerBoundary).flatMap((part) => {
            const start = part.indexOf('{');
            return start < 0 ? [] : [JSON.parse(part.slice(start, part.lastIndexOf('}') + 1))];
          });
          const overlay = document.createElement('div');
          overlay.id = 'bench-floor';
          overlay.style.cssText = 'position:fixed;inset:0;z-index:99999;display:flex;justify-content:center;' +
            'align-items:flex-start;padding-top:120px;background:rgba(0,0,0,0.5)';
          const panel = document.createElement('div');
          panel.style.cssText = 'width:640px;background:#fff;border-radius:12px;overflow:hidden';
          for (const thread of threads) {
            const last = thread.messages.at(-1);
            const header = (name) => last.payload.headers.find((h) => h.name === name)?.value ?? '';
            const row = document.createElement('div');
            row.style.cssText = 'display:flex;gap:12px;padding:10px 16px;border-bottom:1px solid #ddd';
            for (const text of [header('From'), header('Subject') + ' ' + thread.snippet,
                                new Date(Number(last.internalDate)).toLocaleDateString()]) {
              const cell = document.createElement('span');
              cell.textContent = text;
              cell.style.cssText = 'overflow:hidden;white-space:nowrap;text-overflow:ellipsis';
              row.append(cell);
            }
            panel.append(row);
          }
          overlay.append(panel);
          document.body.append(overlay);
          requestAnimationFrame(() => setTimeout(() => done({ ms: performance.now() - started,
            rows: threads.length }), 0));
        });
    });`;

const figures = (list) => list.map((t) => t.toFixed(0)).join(', ');

test(`search, Enter to the painted rows over ${runs} runs`, async () => {
  const scratch = await scratchFolder('tallowmere-search-');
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
    await signIn(app, { followConsent: false });
    await showInbox(app, { rows: 50 });
    await app.execute(watchFrames);
    const { gmail, batch } = await app.execute(`const o = window.__TALLOWMERE_CONFIG__.origins;
      return { gmail: o.gmailApi, batch: o.googleApi + '/batch/gmail/v1' };`);

    const page = [];
    const opening = [];
    const longest = [];
    const floor = [];
    let early = 0;
    for (let run = 0; run < runs; run++) {
      const opened = await app.execute('return performance.now();');
      await app.typeKeys('/');
      await waitFor(() => app.named('input', 'Search'), { what: 'the search field' });
      // The frame that drew the dialog is done once the next one starts.
      const shown = await app.executeAsync(
        'const done = arguments[0]; requestAnimationFrame(() => done(performance.now()));',
      );
      await app.execute(watchEnter);
      await app.typeKeys(...query, keys.enter);
      const searched = await app.executeAsync(
        'window.__benchSearch.then(arguments[arguments.length - 1]);',
      );
      if (searched.early) early++;
      else assert.ok(searched.ms > 0, `${hits} rows within ${limitMs} ms`);
      page.push(searched.early ? null : searched.ms);
      await waitFor(
        () =>
          app.execute(
            `return document.querySelectorAll('[role=dialog][aria-label=Search] [role=option]').length;`,
          ),
        { what: `the ${hits} result rows` },
      );
      await sleep(shownMs);
      // Read once a frame after the close's mark is painted, so a stall still going on counts.
      const frames = await app.executeAsync(
        `const [opened, shown, done] = arguments;
        const until = performance.now();
        const longest = ${longestFrameSince};
        requestAnimationFrame(() =>
          done([longest(opened, shown).longest, longest(shown, until).longest]));`,
        [opened, shown],
      );
      opening.push(frames[0]);
      longest.push(frames[1]);
      await app.typeKeys(keys.escape);
      await waitFor(
        () =>
          app.execute(
            'return document.querySelector("[role=dialog][aria-label=Search]") === null;',
          ),
        { what: 'the search closed' },
      );
      const drawn = await app.executeAsync(floorSearch, [gmail, batch, token, query, hits]);
      assert.equal(drawn.rows, hits);
      floor.push(drawn.ms);
      await app.execute(removeFloor);
    }
    const [first, ...rest] = page;
    const later = rest.filter((ms) => ms !== null);
    assert.ok(later.length > 0, `searches sent on Enter (${early} of ${runs} went out before it)`);
    console.log(
      `search, Enter to ${hits} result rows painted: first search ` +
        `${first === null ? 'sent before Enter' : `${first.toFixed(0)} ms`}, then ` +
        `median ${median(later).toFixed(0)} ms (${figures(later)} ms) against a plain-DOM floor ` +
        `of ${median(floor).toFixed(0)} ms (${figures(floor)} ms): ` +
        `${ratio(median(later), median(floor))}` +
        (early > 0 ? `; ${early} searches went out before Enter and are left out` : ''),
    );
    const told = (list) =>
      `first ${list[0].toFixed(0)} ms, then median ${median(list.slice(1)).toFixed(0)} ms, ` +
      `at most ${Math.max(...list.slice(1)).toFixed(0)} ms (${figures(list.slice(1))} ms)`;
    console.log(`search, longest frame while the dialog is open: ${told(longest)}`);
    console.log(`search, the frames that drew the dialog (/ to the field): ${told(opening)}`);
  } finally {
    await app?.quit();
    fakes.stop();
  }
});
