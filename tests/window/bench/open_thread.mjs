// Opening long threads of HTML messages, in the real window, signed in to a fake mailbox holding
// four threads of 50 and one of 300. A click on a 50's row is timed (on the page's clock) to the
// first frame painted with every card in place and every body in view drawn, three opens of
// threads not yet loaded (from Gmail) and three of one loaded (from the mailbox's cache); beside
// each the floor, measured in the same window: the thread fetched from the fake Gmail and its 50
// bodies drawn by hand in sandboxed frames (the cache's floor draws them without the fetch). It
// also counts the frames from the cards being in the page to that paint, and takes the longest
// frame up to that paint and the longest in the 1.5 s after it, while the other bodies follow.
// Then the 300 is opened four times, each timed to its last message's body drawn, and closed; the
// web process's memory is printed before, after each open and after the close.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  binaryPath,
  scratchFolder,
  showInbox,
  signIn,
  sleep,
  startApp,
  startMailFakes,
} from '../harness.mjs';
import { closeThread } from '../reader_fakes.mjs';
import {
  drawFrames,
  htmlBodiesOf,
  longestFrameSince,
  median,
  paintedWhen,
  ratio,
  removeFloor,
  watchFrames,
} from './paint_floor.mjs';
import { line, measure } from './pss.mjs';
import path from 'node:path';

const extensionsDir = path.join(path.dirname(binaryPath), 'tests/window/web-extensions');
// The mailbox: the 300 on top, then four of 50. Opening a row has the mailbox load the row after
// it, so the 50s are first opened from the bottom up, skipping one, each from Gmail; the 300's row
// has no row before it.
const longer = { id: '18e0000000000000', messages: 300 };
const fifties = ['18e0000000001000', '18e0000000002000', '18e0000000003000', '18e0000000004000'];
const long = { id: fifties[0], messages: 50 };
const fromGmail = [fifties[3], fifties[1], fifties[0]].map((id) => ({ id, messages: 50 }));
const cachedRuns = 3;
// Below the driver's limit on one script, so a slow open is printed rather than lost.
const limitMs = 25_000;

// Clicks the thread's row; resolves with the ms to the painted view, the frames painted from its
// cards being in the page to then, and the click's page time.
const timeOpen = (app, thread) =>
  app.executeAsync(
    `const [id, count, limitMs, done] = arguments;
     const painted = ${paintedWhen};
     const started = performance.now();
     let frames = 0;
     let cardsAt;
     const inView = () => {
       const scroll = document.querySelector('.thread-reader-scroll');
       if (!scroll || scroll.querySelectorAll('.message-card').length !== count) return false;
       if (cardsAt === undefined) cardsAt = frames;
       const view = scroll.getBoundingClientRect();
       const bodies = [...scroll.querySelectorAll('.email-frame')].filter((body) => {
         const box = body.getBoundingClientRect();
         return box.bottom > view.top && box.top < view.bottom;
       });
       return bodies.length > 0 &&
         bodies.every((body) => body.querySelector('.email-frame-inner')?.style.opacity === '1');
     };
     const ready = () => { frames += 1; return inView(); };
     document.querySelector('.thread-row[data-thread-id="' + id + '"]').click();
     painted(ready, started, limitMs).then((at) =>
       done({ ms: at < 0 ? -1 : at - started, frames: frames - cardsAt, started }));`,
    [thread.id, thread.messages, limitMs],
  );

// Clicks the thread's row; resolves with the ms to the last message's body drawn.
const timeLastMessage = (app, thread) =>
  app.executeAsync(
    `const [id, last, limitMs, done] = arguments;
     const painted = ${paintedWhen};
     const started = performance.now();
     const shown = () => document
       .querySelector('.message-card[aria-label="Message from Sender ' + last + '"] .email-frame-inner')
       ?.style.opacity === '1';
     document.querySelector('.thread-row[data-thread-id="' + id + '"]').click();
     painted(shown, started, limitMs).then((at) => done(at < 0 ? -1 : at - started));`,
    [thread.id, thread.messages - 1, limitMs],
  );

const longestSince = (app, since, until = Infinity) =>
  app.execute(`return (${longestFrameSince})(arguments[0], arguments[1] ?? Infinity);`, [
    since,
    until === Infinity ? null : until,
  ]);

// The floor: fetched (unless `bodies` are given) and drawn by hand; resolves with the ms and the
// bodies.
const timeFloor = (app, { gmail, token, thread, bodies }) =>
  app.executeAsync(
    `const [gmail, token, id, given, done] = arguments;
     const started = performance.now();
     const fetched = given ? Promise.resolve(given) :
       fetch(gmail + '/gmail/v1/users/me/threads/' + id + '?format=full',
             { headers: { Authorization: 'Bearer ' + token } })
         .then((response) => response.json()).then(${htmlBodiesOf});
     fetched.then((bodies) => (${drawFrames})(bodies).then(() =>
       requestAnimationFrame(() => setTimeout(() =>
         done({ ms: performance.now() - started, bodies }), 0))));`,
    [gmail, token, thread.id, bodies ?? null],
  );

const figures = (runs) => `${runs.map((r) => r.toFixed(0)).join(', ')} ms`;

test(`threads of ${long.messages} and ${longer.messages} HTML messages to the painted reader`, async () => {
  const scratch = await scratchFolder('tallowmere-open-thread-');
  const fakes = await startMailFakes(scratch);
  let app;
  try {
    const { token } = await fakes.gmail.control('POST', '/_fake/mailbox', {
      email: 'bench@example.com',
      htmlMessages: [longer.messages, 50, 50, 50, 50],
    });
    await fakes.signInAs('bench@example.com', 'Bench Mark');
    app = await startApp({
      env: { ...fakes.environment, TALLOWMERE_TEST_WEB_EXTENSIONS_DIR: extensionsDir },
    });
    await app.setWindowRect({ width: 1400, height: 1000 });
    await signIn(app, { followConsent: false });
    await showInbox(app, { rows: 5 });
    await app.execute(watchFrames);
    const gmail = await app.execute('return window.__TALLOWMERE_CONFIG__.origins.gmailApi;');

    const page = { gmail: [], cached: [], frames: [], toPaint: [], after: [] };
    const floor = { gmail: [], cached: [] };
    const open = async (into, thread) => {
      const opened = await timeOpen(app, thread);
      assert.ok(opened.ms > 0, `the thread of ${thread.messages} painted within ${limitMs} ms`);
      await sleep(1_500);
      page[into].push(opened.ms);
      page.frames.push(opened.frames);
      const painted = opened.started + opened.ms;
      page.toPaint.push((await longestSince(app, opened.started, painted)).longest);
      page.after.push((await longestSince(app, painted)).longest);
      await closeThread(app);
    };
    for (const thread of fromGmail) await open('gmail', thread);
    let bodies;
    for (let run = 0; run < cachedRuns; run++) {
      await open('cached', long);
      const fetched = await timeFloor(app, { gmail, token, thread: long });
      bodies = fetched.bodies;
      floor.gmail.push(fetched.ms);
      await app.execute(removeFloor);
      floor.cached.push((await timeFloor(app, { thread: long, bodies })).ms);
      await app.execute(removeFloor);
    }
    assert.equal(bodies.length, long.messages);
    const gmailFloor = median(floor.gmail);
    const cachedFloor = median(floor.cached);
    const gmailPage = median(page.gmail);
    const cachedPage = median(page.cached);
    console.log(
      `open a thread of ${long.messages} HTML messages, every card in place and the bodies in view ` +
        `painted: from Gmail median ${gmailPage.toFixed(0)} ms (${figures(page.gmail)}, the ` +
        `first a cold open) against a floor of ${gmailFloor.toFixed(0)} ms ` +
        `(${ratio(gmailPage, gmailFloor)}); from the cache median ${cachedPage.toFixed(0)} ms ` +
        `(${figures(page.cached)}) against ${cachedFloor.toFixed(0)} ms ` +
        `(${ratio(cachedPage, cachedFloor)}); frames from the cards in the page to that paint: ` +
        `${page.frames.join(', ')}; longest frame up to that paint: ${figures(page.toPaint)}, ` +
        `in the 1.5 s after it: ${figures(page.after)}`,
    );

    const before = await measure(app);
    console.log(line(`the list, before the thread of ${longer.messages}`, before));
    const lastShown = [];
    for (let run = 0; run < 4; run++) {
      const ms = await timeLastMessage(app, longer);
      lastShown.push(ms < 0 ? `over ${limitMs}` : ms.toFixed(0));
      await sleep(1_000);
      console.log(line(`  open ${run + 1}`, await measure(app)));
      await closeThread(app);
    }
    await sleep(1_000);
    const closed = await measure(app);
    console.log(line(`  closed`, closed));
    await app.execute('window.__tallowmereTestCollectGarbage();');
    await sleep(1_000);
    const collected = await measure(app);
    console.log(line(`  closed, after a garbage collection`, collected));
    console.log(
      `open a thread of ${longer.messages} HTML messages to its last message drawn: ` +
        `${lastShown.join(', ')} ms; the web process after four opens and a close: ` +
        `${(closed.web - before.web).toFixed(0)} MiB over the list ` +
        `(${(collected.web - before.web).toFixed(0)} MiB after a collection)`,
    );
  } finally {
    await app?.quit();
    fakes.stop();
  }
});
