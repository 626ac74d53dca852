// The window opens on our page, under the app's secure scheme, and keeps what the page stores.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, test } from 'node:test';

import { scratchFolder, startApp, waitFor } from './harness.mjs';
import { distinctColours } from './png.mjs';

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.quit();
});

test('the window opens at 1200 × 800 and shows our page', async () => {
  const rect = await app.windowRect();
  assert.equal(rect.width, 1200);
  assert.equal(rect.height, 800);
  assert.equal(await app.url(), 'app://localhost/index.html');
  assert.equal(await app.execute('return document.title;'), 'Tallowmere');
  // A fresh data folder starts on the sign-in screen, and the window shows it: not one flat colour
  // but text and controls.
  await waitFor(() => app.execute('return document.body.innerText.includes("Connect Gmail");'), {
    what: 'the sign-in screen',
  });
  await waitFor(
    async () => distinctColours(await readFile(await app.screenshot('boot.png'))) >= 8,
    { what: 'a painted window (at least 8 colours in the screenshot)' },
  );
});

test('the window never shrinks below 800 × 600', async () => {
  await app.setWindowRect({ width: 500, height: 300 });
  const rect = await app.windowRect();
  assert.ok(rect.width >= 800 && rect.height >= 600, JSON.stringify(rect));
  await app.setWindowRect({ width: 1200, height: 800 });
});

test('the page runs in a secure context and reads the version through the bridge', async () => {
  assert.equal(await app.execute('return window.isSecureContext;'), true);
  assert.equal(await app.execute('return typeof crypto.subtle.digest;'), 'function');
  assert.equal(await app.invoke('plugin:app|version'), '0.1.24');
});

test('local storage survives a relaunch', async (t) => {
  const dataHome = await scratchFolder('tallowmere-relaunch-', t);
  const first = await startApp({ dataHome });
  try {
    await first.execute('localStorage.setItem(\'inbox-settings\', \'{"theme":"dark"}\');');
  } finally {
    await first.quit();
  }
  const second = await startApp({ dataHome });
  try {
    assert.equal(
      await second.execute("return localStorage.getItem('inbox-settings');"),
      '{"theme":"dark"}',
    );
  } finally {
    await second.quit();
  }
});
