// The main frame shows our page and nothing else; frames inside it keep what mail needs; a mailto:
// link opens without the fields a sender could use to attach the user's files.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { sleep, startApp, waitFor } from './harness.mjs';

const pageUrl = 'app://localhost/index.html';

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.quit();
});

async function waitForPage() {
  await waitFor(async () => (await app.url()) === pageUrl, { what: 'the window to show our page' });
  await waitFor(() => app.execute('return typeof window.__tallowmereTest === "object";'), {
    what: 'the page and its bridge',
  });
}

test('about:blank, data: and blob: navigations of the main frame leave the window on our page', async () => {
  const targets = [
    "'about:blank'",
    "'data:text/html,<p>elsewhere</p>'",
    "URL.createObjectURL(new Blob(['<p>elsewhere</p>'], { type: 'text/html' }))",
  ];
  for (const target of targets) {
    await app.execute(`setTimeout(() => { location.href = ${target}; }, 0); return true;`);
    await sleep(700);
    await waitForPage();
    assert.equal(await app.invoke('test_echo', { tag: target }), target);
  }
});

test('frames inside the page still show srcdoc, about:blank, data: and our blob: documents', async () => {
  const loaded = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const sources = {
      srcdoc: (frame) => { frame.srcdoc = '<p>mail</p>'; },
      blank: (frame) => { frame.src = 'about:blank'; },
      data: (frame) => { frame.src = 'data:text/html,<p>mail</p>'; },
      blob: (frame) => { frame.src = URL.createObjectURL(new Blob(['<p>mail</p>'], { type: 'text/html' })); },
    };
    Promise.all(Object.entries(sources).map(([name, set]) => new Promise((resolve) => {
      const frame = document.createElement('iframe');
      frame.addEventListener('load', () => resolve(name), { once: true });
      setTimeout(() => resolve(name + ' did not load'), 3000);
      set(frame);
      document.body.appendChild(frame);
    }))).then(done);`);
  assert.deepEqual(loaded, ['srcdoc', 'blank', 'data', 'blob']);
  assert.equal(await app.url(), pageUrl);
});

test('a clicked mailto: link opens with only its subject and body, by either path', async () => {
  await app.execute(`
    const href = 'mailto:x@example.com?subject=hi&attach=/etc/passwd&attachment=file:///etc/passwd&body=b';
    for (const [id, target] of [['followed', ''], ['new-window', '_blank']]) {
      const link = document.createElement('a');
      link.id = id;
      link.href = href;
      link.target = target;
      link.textContent = id;
      link.style.cssText = 'display:block;height:20px';
      document.body.prepend(link);
    }`);
  // A plain click is the web view's own navigation; a new-window link goes through the click script.
  await app.click(await app.findElement('#followed'));
  await app.click(await app.findElement('#new-window'));
  const cleaned = 'mailto:x@example.com?subject=hi&body=b';
  await waitFor(async () => (await app.openedLinks()).length >= 2, { what: 'both links to open' });
  assert.deepEqual(
    (await app.openedLinks()).map((argv) => argv.join(' ')),
    [cleaned, cleaned],
  );
  assert.equal(await app.url(), pageUrl);
});
