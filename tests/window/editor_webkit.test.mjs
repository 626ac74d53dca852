// The composer page (ui/test/browser/compose-harness) in WebKitGTK's own MiniBrowser, without the
// program: the engine the window uses, driven by real key presses. Ctrl+Enter sends once,
// Shift+Enter breaks the line, a URL pasted over selected text links it, and typed addresses
// become chips while a word that is no address is refused. There is no core behind the page, so the send itself fails after being asked for.
//
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { buildComposeHarness } from '../../ui/test/browser/compose-harness/build.mjs';
import { startPageServer } from '../../ui/test/browser/server.mjs';
import { keys, scratchFolder, sleep, startApp, waitFor } from './harness.mjs';

const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

let outDir;
let server;
let app;

before(async () => {
  outDir = await buildComposeHarness(await scratchFolder('compose-harness-'));
  server = await startPageServer({ dist: outDir });
  app = await startApp({ binary: miniBrowser, args: ['--automation'], waitForBridge: false });
  await app.navigate(`${server.origin}/`);
  await waitFor(() => app.execute('return !!document.querySelector(".ProseMirror");'), {
    what: 'the composer page',
  });
});

after(async () => {
  await app?.quit();
  await server?.close();
});

test('typed addresses become chips; a word that is no address stays typed, refused', async () => {
  await app.click(await app.findElement('[aria-label=To]'));
  await app.typeText('a@b.c ann ');
  await app.typeText(',');
  const field = () =>
    app.execute(`return {
      chips: [...document.querySelectorAll(".recipient-chip")].map((c) => c.title),
      typed: document.querySelector('[aria-label=To]').value,
      said: document.querySelector('.recipient-refused')?.textContent ?? null,
    };`);
  assert.deepEqual(await field(), {
    chips: ['a@b.c'],
    typed: 'ann',
    said: '“ann” is not an email address',
  });
  await app.typeKeys(keys.backspace, keys.backspace, keys.backspace);
  assert.deepEqual(await field(), { chips: ['a@b.c'], typed: '', said: null });
});

test('Shift+Enter breaks the line and a URL pasted over a word links it', async () => {
  await app.click(await app.findElement('.ProseMirror'));
  await app.typeText('one');
  await app.typeKeys([keys.shift, keys.enter]);
  await app.typeText('two');
  assert.equal(
    await app.execute('return document.querySelector(".ProseMirror p").innerHTML;'),
    'one<br>two',
  );
  const taken = await app.execute(`
    const text = document.querySelector('.ProseMirror p').lastChild;
    const range = document.createRange();
    range.setStart(text, 0);
    range.setEnd(text, 3);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    document.dispatchEvent(new Event('selectionchange'));
    const data = new DataTransfer();
    data.setData('text/plain', 'https://a.example/x');
    const paste = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
    document.querySelector('.ProseMirror').dispatchEvent(paste);
    return paste.defaultPrevented;`);
  assert.equal(taken, true);
  await waitFor(
    async () =>
      (await app.execute('return document.querySelector(".ProseMirror a")?.outerHTML ?? "";')) !==
      '',
    { what: 'the link' },
  );
  assert.equal(
    await app.execute('return document.querySelector(".ProseMirror p").innerHTML;'),
    'one<br><a target="_blank" rel="noopener noreferrer nofollow" href="https://a.example/x">two</a>',
  );
});

test('Ctrl+Enter in the editor asks to send once', async () => {
  await app.click(await app.findElement('.ProseMirror'));
  await app.typeKeys([keys.control, keys.enter]);
  await sleep(500);
  assert.equal(await app.execute('return window.__sendCalls.count;'), 1);
  assert.equal(
    await app.execute(
      'return document.querySelector(".ProseMirror p").innerHTML.includes("<br><br>");',
    ),
    false,
  );
});
