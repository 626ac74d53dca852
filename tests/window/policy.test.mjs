// What the page may do: only our top frame reaches the core, only our scripts run, the window stays
// on our page, and links the user opens go to the desktop's handler within the opener's scope.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { keys, sleep, startApp, waitFor } from './harness.mjs';

const pageUrl = 'app://localhost/index.html';

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.quit();
});

async function openedUrls() {
  return (await app.openedLinks()).map((argv) => argv.join(' '));
}

// What was opened after the first `before` links.
async function openedSince(before) {
  return (await openedUrls()).slice(before);
}

// Opens `url` through the bridge and waits until the fake xdg-open has logged it: everything the
// page sent before it has been handled by then.
async function openAndWait(url) {
  await app.invoke('plugin:opener|open_url', { url });
  await waitFor(async () => (await openedUrls()).includes(url), {
    what: `${url} to be opened`,
  });
  await sleep(150); // xdg-open fakes started just before may still be writing
}

async function addFrame(id, sandbox, srcdoc) {
  await app.executeAsync(
    `const [id, sandbox, srcdoc, done] = arguments;
     const frame = document.createElement('iframe');
     frame.id = id;
     frame.setAttribute('sandbox', sandbox);
     frame.addEventListener('load', () => done(true), { once: true });
     frame.srcdoc = srcdoc;
     document.body.appendChild(frame);`,
    [id, sandbox, srcdoc],
  );
  return app.findElement(`#${id}`);
}

test('a sandboxed srcdoc frame cannot call the core', async () => {
  const frame = await addFrame('cross-origin-frame', 'allow-scripts', '<p>mail</p>');
  await app.switchToFrame(frame);
  let inFrame;
  try {
    inFrame = await app.execute(`
      let parentBridge;
      try { parentBridge = typeof parent.__TALLOWMERE__; } catch { parentBridge = 'blocked'; }
      const handler = window.webkit.messageHandlers.tallowmere;
      const forge = (message) => handler.postMessage(JSON.stringify(message));
      const call = { page: 1, id: 1, cmd: 'plugin:opener|open_url', payload: { url: 'https://forged.example/' } };
      forge(call);
      forge({ ...call, secret: '' });
      forge({ ...call, secret: '00000000000000000000000000000000' });
      return { bridge: typeof window.__TALLOWMERE__, parentBridge, handler: typeof handler.postMessage };
    `);
  } finally {
    await app.switchToParentFrame();
  }
  // The message handler is reachable from every frame; without the top frame's secret it is deaf.
  assert.deepEqual(inFrame, {
    bridge: 'undefined',
    parentBridge: 'blocked',
    handler: 'function',
  });
  await openAndWait('https://real.example/after-forgery');
  assert.deepEqual(await openedUrls(), ['https://real.example/after-forgery']); // the first test: log empty before
});

test('a same-origin sandboxed frame gets no bridge and runs no inline script', async () => {
  const frame = await addFrame(
    'mail-frame',
    'allow-same-origin allow-scripts',
    '<p>mail</p><script>window.top.__frameScriptRan = true;</script>',
  );
  await app.switchToFrame(frame);
  let bridge;
  try {
    bridge = await app.execute('return typeof window.__TALLOWMERE__;');
  } finally {
    await app.switchToParentFrame();
  }
  assert.equal(bridge, 'undefined');
  assert.equal(await app.execute('return window.__frameScriptRan === undefined;'), true);
});

test('an inline script or handler that the policy does not name does not run', async () => {
  const ran = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(script);
    const image = document.createElement('img');
    image.setAttribute('onerror', 'window.__handlerRan = true;');
    image.addEventListener('error', () => setTimeout(() =>
      done({ inline: window.__inlineRan === true, handler: window.__handlerRan === true }), 50));
    image.src = 'data:,not-an-image';
    document.body.appendChild(image);`);
  assert.deepEqual(ran, { inline: false, handler: false });
});

test('the window stays on our page and opens no other window', async () => {
  const before = (await openedUrls()).length;
  await app.execute("location.href = 'https://example.com/';");
  await sleep(500);
  assert.equal(await app.url(), pageUrl);
  assert.equal(await app.execute("return window.open('https://example.com/') === null;"), true);
  assert.equal(await app.execute(`return window.open('${pageUrl}') === null;`), true);
  await openAndWait('https://real.example/after-scripted-navigation');
  assert.deepEqual(await openedSince(before), ['https://real.example/after-scripted-navigation']);
});

test('the click script hands new-window and modified link clicks to the opener within its scope', async () => {
  await app.execute(`
    const links = document.createElement('div');
    links.id = 'links';
    links.innerHTML = [
      ['blank', 'https://example.com/blank?q=1#f', '_blank'],
      ['alt', 'https://example.com/alt', '_blank'],
      ['mail', 'mailto:someone@example.com', ''],
      ['file', 'file:///etc/hostname', '_blank'],
      ['tel', 'tel:+123', '_blank'],
      ['prevented', 'https://example.com/prevented', '_blank'],
      ['plain', 'https://example.com/plain', ''],
    ].map(([id, href, target]) =>
      '<a id="' + id + '" href="' + href + '" target="' + target + '" style="display:block;height:20px">' + id + '</a>').join('');
    document.body.prepend(links);
    document.getElementById('prevented').addEventListener('click', (event) => event.preventDefault());`);
  const link = async (id) => app.findElement(`#${id}`);
  const before = (await openedUrls()).length;

  await app.click(await link('blank'));
  await app.clickWithKeys(await link('alt'), [keys.alt]);
  await app.clickWithKeys(await link('mail'), [keys.control]);
  await app.click(await link('file'));
  await app.click(await link('tel'));
  await app.click(await link('prevented'));
  await openAndWait('https://real.example/after-clicks');
  assert.deepEqual(await openedSince(before), [
    'https://example.com/blank?q=1#f',
    'mailto:someone@example.com',
    'https://real.example/after-clicks',
  ]);
  assert.equal(await app.url(), pageUrl);

  // A plain click on an outside link would navigate the window away: it goes to the opener instead.
  await app.click(await link('plain'));
  await waitFor(async () => (await openedUrls()).includes('https://example.com/plain'));
  assert.equal(await app.url(), pageUrl);
  assert.equal((await openedSince(before)).length, 4);
});
