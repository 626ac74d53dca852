// Steady typing that never pauses half a second, and then the program killed (SIGKILL, as a
// crash ends it): started again, the composer holds what was typed up to a few seconds before.
// Asked to close instead (SIGTERM, as a desktop logout sends it) right after the last key, it
// keeps every key: of the composer and of the reader's reply box alike.
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { scratchFolder, signedInApp, startApp, waitFor } from './harness.mjs';
import { openThread } from './reader_fakes.mjs';

const scratch = await scratchFolder('tallowmere-draft-crash-');
const dataHome = path.join(scratch, 'data');

let session;
let fakes;
let app;

const size = { width: 1400, height: 900 };
const body = () =>
  app.execute(`return document.querySelector('.ProseMirror')?.innerText.trim() ?? null;`);
const activeLabel = () =>
  app.execute('return document.activeElement?.getAttribute("aria-label") ?? null;');

async function startAgain() {
  app = await startApp({ env: fakes.environment, dataHome, size });
  await waitFor(() => app.named('button', 'Compose'), { timeout: 30_000, what: 'the frame again' });
}

// After a start, by the list's key `c`, as a user would: the first screen is the agent home, which
// has no such key, so the Inbox is chosen first.
async function openComposer({ byKey = false } = {}) {
  if (byKey) {
    await app.pressSidebar('Inbox');
    await waitFor(() => app.execute('return document.querySelector(".thread-row") !== null;'), {
      what: 'the inbox rows',
    });
    await app.typeKeys('c');
  } else await app.press('button', 'Compose');
  await waitFor(
    () => app.execute('return document.activeElement?.getAttribute("aria-label") === "To";'),
    { what: 'the To field focused' },
  );
}

before(async () => {
  session = await signedInApp({
    scratch,
    account: { email: 'me@example.com', name: 'Me Example' },
    size,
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

  await startAgain();
  await openComposer({ byKey: true });
  const kept = (await body()).split(/\s+/).filter(Boolean);
  // At most the last 2 s of keys may be lost: far fewer than half the words.
  assert.ok(kept.length >= words.length / 2, `kept "${kept.join(' ')}" of "${typed}"`);
  assert.deepEqual(kept.slice(0, -1), words.slice(0, kept.length - 1));
});

test('SIGTERM right after the last key: the composer keeps every key', async () => {
  await app.execute(
    "document.querySelector('.ProseMirror').editor.commands.focus('end'); return true;",
  );
  await app.typeText(' and the last keys');
  const typed = await body();
  assert.match(typed, /and the last keys$/);
  // Well inside the autosave's half second: only the close request stores the last keys.
  await app.terminate();
  await app.quit();

  await startAgain();
  await openComposer({ byKey: true });
  assert.equal(await body(), typed);
  // Away from the composer: the header's Discard, then the question's.
  await app.press('button', 'Discard');
  await waitFor(() => app.named('[role=dialog]', 'Save draft?'), { what: 'Save draft?' });
  await app.pressFound(
    `return [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Discard');`,
  );
  await waitFor(() => app.execute('return document.querySelector(".compose-view") === null;'), {
    what: 'the composer to close',
  });
});

test('SIGTERM right after the last key in a reply box: the reply comes back when it opens again', async () => {
  const threadId = '18c0a1b2c3d4e501';
  await app.pressSidebar('Inbox');
  await openThread(app, threadId, { html: false });
  await app.typeKeys('r');
  await waitFor(async () => (await activeLabel()) === 'Reply text', { what: 'the reply editor' });
  await app.typeText('Noon suits me, see you there');
  await app.terminate();
  await app.quit();

  await startAgain();
  await app.pressSidebar('Inbox');
  await openThread(app, threadId, { html: false });
  await app.typeKeys('r');
  await waitFor(async () => (await activeLabel()) === 'Reply text', { what: 'the reply editor' });
  assert.equal(await body(), 'Noon suits me, see you there');
});
