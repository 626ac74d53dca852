// Search to its painted rows: in the real window, signed in to a generated mailbox of 1,000
// threads with the inbox shown, the search dialog is opened, a query typed and Enter pressed; the
// time from Enter's key event to the frame painted with the result rows is taken on the page's
// clock, with the longest frame from Enter to 1.5 s after the rows. Beside it the floor in the
// same window: the same search and batch asked of the fake Gmail by plain fetch calls and the
// rows drawn by plain DOM calls in an overlay like the dialog's.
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
import {
  longestFrameSince,
  median,
  paintedWhen,
  ratio,
  removeFloor,
  watchFrames,
} from './paint_floor.mjs';

const runs = 5;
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
    const longest = [];
    const floor = [];
    for (let run = 0; run < runs; run++) {
      await app.typeKeys('/');
      await waitFor(() => app.named('input', 'Search'), { what: 'the search field' });
      await app.execute(watchEnter);
      await app.typeKeys(...query, keys.enter);
      const searched = await app.executeAsync(
        'window.__benchSearch.then(arguments[arguments.length - 1]);',
      );
      assert.ok(searched.ms > 0, `${hits} rows within ${limitMs} ms`);
      page.push(searched.ms);
      await sleep(1_500);
      longest.push(
        (await app.execute(`return (${longestFrameSince})(arguments[0]);`, [searched.started]))
          .longest,
      );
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
    const figures = (list) => list.map((t) => t.toFixed(0)).join(', ');
    console.log(
      `search, Enter to ${hits} result rows painted: median ${median(page).toFixed(0)} ms ` +
        `(${figures(page)} ms) against a plain-DOM floor of ${median(floor).toFixed(0)} ms ` +
        `(${figures(floor)} ms): ${ratio(median(page), median(floor))}; longest frame from ` +
        `Enter to 1.5 s after the rows: ${figures(longest)} ms`,
    );
  } finally {
    await app?.quit();
    fakes.stop();
  }
});
