// Reading hostile mail in the real window: the engine's own behaviour is what matters here. On the
// shared mail stand-ins with the reader's seeded mailbox: scripts, handlers and javascript: links
// in a mail never run; pixels, srcset, posters, CSS and SVG images cause no request to their host
// and remote images arrive only through the core (its User-Agent); a clicked link (an HTML or SVG
// anchor, an image map's area) reaches the browser stand-in while the frame stays on its
// document; a mail sized by the viewport settles; a mail whose image never finishes shows within
// the 2.5 s wait; light text on light cells turns dark; Escape closes a PDF preview from inside
// its frame; "Copy raw" fills the clipboard; the page's policy admits the frame's one script by
// hash and nothing inline, and the frame's own policy none of our origin's scripts; a mail whose
// elements are named after the document's own methods shows, and so does the next thread; and the
// paging keys scroll a long thread.
//
// Needs a session bus with an unlocked keyring (run-window.sh), this build's fake_google and
// fake_gmail_modify. Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { elementKey, keys, scratchFolder, sleep, waitFor } from './harness.mjs';
import { browserLines, closeThread, openThread, startReader } from './reader_fakes.mjs';

const hostileThread = '18d0000000000001';
const tallThread = '18d0000000000002';
const endlessThread = '18d0000000000003';
const filesThread = '18d0000000000004';
const namedThread = '18d0000000000005';
const longThread = '18d0000000000006';

let scratch;
let reader;
let app;

before(async () => {
  scratch = await scratchFolder('tallowmere-reader-');
  reader = await startReader(scratch);
  app = reader.app;
});

after(async () => {
  await reader?.stop();
});

const frameEval = (body, args = []) =>
  app.execute(
    `const doc = document.querySelector('.email-frame iframe').contentDocument;
     const win = doc.defaultView;
     ${body}`,
    args,
  );

// Clicks an element inside the (first) mail frame with a real pointer.
async function clickInFrame(selector) {
  const frame = await app.execute("return document.querySelector('.email-frame iframe');");
  await app.switchToFrame(frame[elementKey]);
  try {
    const target = await app.findElement(selector);
    await app.click(target);
  } finally {
    await app.switchToParentFrame();
  }
}

test('hostile mail runs nothing, loads nothing by itself and opens links in the browser only', async () => {
  await openThread(app, hostileThread);
  await waitFor(
    () =>
      frameEval(
        "const img = doc.getElementById('remote'); return img.src.startsWith('mail-image:') && img.naturalWidth === 1;",
      ),
    {
      what: 'the remote image through the core',
    },
  );

  await clickInFrame('#js-link');
  await clickInFrame('#web-link');
  await clickInFrame('#inner');
  await waitFor(
    async () =>
      (await browserLines(reader.fakes.browserLog)).filter((l) => l.startsWith('open ')).length >=
      2,
    {
      what: 'the two link clicks to reach the browser',
    },
  );
  // An SVG anchor and an image map's area open like any other link.
  await clickInFrame('#svg-link');
  await clickInFrame('#map-image');
  await waitFor(
    async () =>
      (await browserLines(reader.fakes.browserLog)).filter((l) => l.startsWith('open ')).length >=
      4,
    {
      what: 'the SVG and image-map clicks to reach the browser',
    },
  );

  assert.equal(await app.execute('return window.__tmPwned ?? null;'), null);
  assert.equal(await frameEval('return win.__tmPwned ?? null;'), null);
  assert.deepEqual(
    (await browserLines(reader.fakes.browserLog)).filter((l) => l.startsWith('open ')),
    [
      'open https://example.com/landing',
      'open https://example.com/landing',
      'open https://example.com/svg',
      'open https://example.com/area',
    ],
  );
  assert.equal(await frameEval('return win.location.href;'), 'about:srcdoc');
  assert.equal(
    await frameEval("return doc.getElementById('greeting')?.textContent ?? null;"),
    'Hostile mail',
  );

  // The image element and the inline style are deferred and fetched by the core; the pixel,
  // srcset, poster, SVG image and style element are never asked for by anyone.
  const requests = reader.images.requests();
  assert.deepEqual(requests.map((r) => r.path).sort(), ['/inline-style.png', '/png']);
  for (const { userAgent } of requests) assert.match(userAgent, /Tallowmere\/1\.0/);

  assert.equal(
    await frameEval("return win.getComputedStyle(doc.getElementById('light')).color;"),
    'rgb(26, 26, 26)',
  );
  assert.equal(
    await frameEval("return win.getComputedStyle(doc.getElementById('dark')).color;"),
    'rgb(255, 255, 255)',
  );
});

test("the page's policy admits the frame's one script by its hash and nothing inline", async () => {
  const policy = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     fetch(location.href).then((r) => done(r.headers.get('content-security-policy')), (e) => done('error ' + e));`,
  );
  const scriptSrc = policy
    .split(';')
    .map((d) => d.trim())
    .find((d) => d.startsWith('script-src '));
  assert.ok(scriptSrc, policy);
  assert.doesNotMatch(scriptSrc, /unsafe-/);
  const scripts = await frameEval(
    "return [...doc.querySelectorAll('script')].map((s) => s.textContent);",
  );
  assert.equal(scripts.length, 1);
  const hash = createHash('sha256').update(scripts[0], 'utf8').digest('base64');
  assert.ok(scriptSrc.split(/\s+/).includes(`'sha256-${hash}'`), scriptSrc);
});

test("the frame's own policy runs none of our origin's scripts in it", async () => {
  // The page's policy admits every script of our origin; in the frame that would reach the
  // parent's bridge. The page's own bundle, put into the mail's frame, is refused there.
  const outcome = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const doc = document.querySelector('.email-frame iframe').contentDocument;
     const bundle = document.querySelector('script[src]').src;
     const refused = [];
     doc.addEventListener('securitypolicyviolation', (event) =>
       refused.push(event.effectiveDirective + ' ' + event.blockedURI));
     const script = doc.createElement('script');
     script.type = 'module';
     script.src = bundle;
     const settle = (how) => setTimeout(() => done({ bundle, how, refused }), 100);
     script.addEventListener('load', () => settle('ran'));
     script.addEventListener('error', () => settle('refused'));
     doc.body.append(script);`,
  );
  assert.match(outcome.bundle, /^app:\/\/localhost\/assets\/index-.*\.js$/);
  assert.equal(outcome.how, 'refused');
  assert.ok(
    outcome.refused.some(
      (line) => /^script-src(-elem)? /.test(line) && line.endsWith(outcome.bundle),
    ),
    outcome.refused.join('\n'),
  );
  assert.equal(await frameEval('return typeof win.__TALLOWMERE__;'), 'undefined');
});

test('"Copy raw" puts the HTML source on the clipboard', async () => {
  const copy = await app.execute("return document.querySelector('.message-card-copy');");
  await app.click(copy[elementKey]);
  await waitFor(
    () =>
      app.execute("return document.querySelector('.message-card-copy').textContent === 'Copied';"),
    {
      what: 'the Copied label',
    },
  );
  const text = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     navigator.clipboard.readText().then(done, (e) => done('error ' + e));`,
  );
  assert.match(text, /<p id="greeting" class="hostile-style">Hostile mail<\/p>/);
  await closeThread(app);
});

test('a mail as tall as the view settles its height', async () => {
  await openThread(app, tallThread);
  try {
    const height = () =>
      app.execute("return document.querySelector('.email-frame iframe').offsetHeight;");
    let last = -1;
    let stableSince = Date.now();
    await waitFor(
      async () => {
        const now = await height();
        if (now !== last) [last, stableSince] = [now, Date.now()];
        // A growth round is one frame resize and one observer call: on a busy machine a round can
        // take over a second, so only a longer quiet counts as settled.
        return Date.now() - stableSince > 3000;
      },
      { timeout: 30_000, interval: 100, what: 'the height to settle' },
    );
    await sleep(1500);
    assert.equal(await height(), last);
    assert.ok(last > 0 && last < 5000, `height ${last}`);
  } finally {
    await closeThread(app);
  }
});

test('a mail whose image never finishes shows within the wait', async () => {
  const row = await app.execute(
    `return document.querySelector('.thread-row[data-thread-id="${endlessThread}"]');`,
  );
  await app.click(row[elementKey]);
  // The image never finishes: only the page's own wait for it can show the frame.
  await waitFor(
    () =>
      app.execute("return document.querySelector('.email-frame-inner')?.style.opacity === '1';"),
    {
      timeout: 30_000,
      interval: 25,
      what: 'the frame to show',
    },
  );
  await closeThread(app);
});

test('Escape pressed inside the PDF preview closes it', async () => {
  await openThread(app, filesThread, { html: false });
  const name = await app.execute(
    "return [...document.querySelectorAll('.attachment-chip-main')].find((b) => b.textContent.includes('doc.pdf'));",
  );
  await app.click(name[elementKey]);
  await waitFor(
    () => app.execute("return document.querySelector('.attachment-preview-pdf') !== null;"),
    {
      what: 'the PDF frame',
    },
  );
  await waitFor(
    () =>
      app.execute("return document.activeElement?.classList.contains('attachment-preview-pdf');"),
    {
      what: 'the PDF frame to take the focus',
    },
  );
  await app.typeKeys(keys.escape);
  await waitFor(
    () => app.execute("return document.querySelector('.attachment-preview') === null;"),
    {
      what: 'the preview to close',
    },
  );
  assert.equal(
    await app.execute("return document.querySelector('.thread-reader') !== null;"),
    true,
  );
});

test("a mail whose elements name the document's methods shows, and so does the next thread", async () => {
  if (await app.execute('return document.querySelector(".thread-reader") !== null;'))
    await closeThread(app);
  const failure = 'Something went wrong showing this view.';
  const windowState = () =>
    app.execute(
      `return {
         sidebar: document.querySelector('nav[aria-label=Sidebar]') !== null,
         failed: document.body.textContent.includes(arguments[0]),
       };`,
      [failure],
    );

  await openThread(app, namedThread);
  assert.equal(
    await frameEval("return doc.getElementById('named-text')?.textContent ?? null;"),
    'Named elements',
  );
  assert.equal(
    await app.execute(
      "return document.querySelector('.message-card-unsubscribe-button')?.textContent ?? null;",
    ),
    'Unsubscribe',
  );
  assert.deepEqual(await windowState(), { sidebar: true, failed: false });

  await closeThread(app);
  await openThread(app, tallThread);
  assert.equal(
    await frameEval("return doc.getElementById('tall')?.textContent ?? null;"),
    'As tall as the view',
  );
  assert.deepEqual(await windowState(), { sidebar: true, failed: false });
  await closeThread(app);
});

test('Space, PageDown, PageUp, Home and End page the thread as a browser page does', async () => {
  await openThread(app, longThread, { html: false });
  await waitFor(
    () =>
      app.execute(`const e = document.activeElement;
        return e?.getAttribute('aria-label') === 'Thread' || e?.closest('.thread-reader') !== null;`),
    { what: 'the focus in the reader' },
  );
  const area = () =>
    app.execute(`const a = document.querySelector('.thread-reader-scroll');
      return { top: Math.round(a.scrollTop), screen: a.clientHeight,
        bottom: a.scrollHeight - a.clientHeight };`);
  const { screen, bottom } = await area();
  assert.ok(bottom > 3 * screen, `the thread is several screens long: ${bottom} px past ${screen}`);
  const page = (from, to) => to - from > 0.75 * screen && to - from <= screen;
  // Each press, and where it leaves the thread given where it was.
  const presses = [
    ['Space', ' ', (from, to) => page(from, to)],
    ['PageDown', keys.pageDown, (from, to) => page(from, to)],
    ['PageUp', keys.pageUp, (from, to) => page(to, from)],
    ['Shift+Space', [keys.shift, ' '], (from, to) => page(to, from)],
    ['End', keys.end, (_, to) => Math.abs(to - bottom) <= 1],
    ['PageDown at the end', keys.pageDown, (from, to) => to === from],
    ['Home', keys.home, (_, to) => to === 0],
    ['j', 'j', (from, to) => to > from && to - from < screen / 2],
  ];
  for (const [name, press, lands] of presses) {
    const from = (await area()).top;
    await app.typeKeys(press);
    await waitFor(async () => lands(from, (await area()).top), {
      what: `${name} to scroll the thread from ${from}`,
    });
  }
  await closeThread(app);
});
