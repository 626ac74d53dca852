// Steady typing that never pauses half a second, and then the program killed (SIGKILL, as a
// crash ends it): started again, the composer holds what was typed up to a few seconds before.
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { scratchFolder, signedInApp, startApp, waitFor } from './harness.mjs';

const scratch = await scratchFolder('tallowmere-draft-crash-');
const dataHome = path.join(scratch, 'data');

let session;
let fakes;
let app;

const body = () =>
  app.execute(`return document.querySelector('.ProseMirror')?.innerText.trim() ?? null;`);

async function openComposer() {
  await app.press('button', 'Compose');
  await waitFor(
    () => app.execute('return document.activeElement?.getAttribute("aria-label") === "To";'),
    { what: 'the To field focused' },
  );
}

before(async () => {
  session = await signedInApp({
    scratch,
    account: { email: 'me@example.com', name: 'Me Example' },
    size: { width: 1400, height: 900 },
  });
  ({ app, fakes } = session);
  await waitFor(() => app.named('.account-card', 'Account me@example.com'), {
    timeout: 30_000,
    what: 'the frame',
  });
});

after(async () => {
  await app?.quit();
  await session?.stop();
});

test('a draft typed without a pause survives the program being killed', async () => {
  await openComposer();
  await app.click(await app.findElement('.ProseMirror'));
  // A key every 265 ms for 11 s, in one action sequence the driver times: never a 500 ms gap.
  const words = Array.from({ length: 14 }, (_, i) => `w${i}`);
  const keys = [...words.join(' ')];
  await app.typeKeysPaced(265, ...keys);
  const typed = await body();
  process.kill(await app.pid(), 'SIGKILL');
  await app.quit();

  app = await startApp({ env: fakes.environment, dataHome, size: { width: 1400, height: 900 } });
  await waitFor(() => app.named('button', 'Compose'), { timeout: 30_000, what: 'the frame again' });
  await openComposer();
  const kept = (await body()).split(/\s+/).filter(Boolean);
  // At most the last 2 s of keys may be lost: far fewer than half the words.
  assert.ok(kept.length >= words.length / 2, `kept "${kept.join(' ')}" of "${typed}"`);
  assert.deepEqual(kept.slice(0, -1), words.slice(0, kept.length - 1));
});
