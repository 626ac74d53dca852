// The mail services end to end in the real window: a snoozed thread due in the past comes back
// (Gmail gets the modify adding INBOX, the page gets reminder-fired, reminders.json lets it go), a
// remote PNG is fetched through the bridge, and the same URL is refused without the loopback
// allowance. Fakes: Google (sign-in), Gmail's thread-modify (HTTPS, throw-away CA) and images.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  googleEnvironment,
  scratchFolder,
  signIn,
  startApp,
  startFakeGoogle,
  startHttpsFakes,
  waitFor,
} from './harness.mjs';

let scratch;
let fakes;
let google;
let app;

before(async () => {
  scratch = await scratchFolder('tallowmere-mail-e2e-');
  fakes = await startHttpsFakes(scratch);
  google = await startFakeGoogle();
});

after(async () => {
  await app?.quit();
  fakes?.stop();
  google?.stop();
});

// The fake Google signs in; Gmail's thread-modify and the images are HTTPS fakes on loopback.
const environment = (allowLoopback) => ({
  ...googleEnvironment(google.origin),
  TALLOWMERE_GMAIL_API_ORIGIN: `https://127.0.0.1:${fakes.printed('gmail')}`,
  TALLOWMERE_TEST_CA_FILE: fakes.caFile,
  TALLOWMERE_TEST_ALLOW_LOOPBACK: allowLoopback ? '1' : undefined,
  TALLOWMERE_TEST_REMINDER_INTERVAL_MS: '500',
});

test('a reminder due in the past comes back to the inbox and leaves the file', async () => {
  app = await startApp({ env: environment(true) });
  const accountId = (await signIn(app)).id;

  await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__e2eFired = [];
    window.__tallowmereTest.listen('reminder-fired', (payload) => window.__e2eFired.push(payload))
      .then(() => done(true), (error) => done(String(error)));`);
  await app.invoke('set_reminder', {
    accountId,
    threadId: 'e2eThread1',
    wakeAtMs: Date.now() - 60_000,
    subject: 'Back soon',
  });
  assert.equal(await app.invoke('start_reminder_checker', {}), null);

  const modify = await waitFor(() => fakes.lines.find((l) => l.startsWith('modify e2eThread1 ')), {
    what: 'the modify call at the fake Gmail',
  });
  assert.match(modify, /^modify e2eThread1 Bearer \S+$/);
  const fired = await waitFor(
    () => app.execute('return window.__e2eFired.length ? window.__e2eFired : null'),
    {
      what: 'reminder-fired on the page',
    },
  );
  assert.deepEqual(fired, [{ accountId, threadId: 'e2eThread1' }]);
  await waitFor(async () => (await app.invoke('list_reminders', {})).length === 0, {
    what: 'the reminder to leave the file',
  });
  const file = await readFile(
    path.join(app.dataHome, 'com.brambleworks.inbox', 'reminders.json'),
    'utf8',
  );
  assert.equal(file, '[]');
});

test('a remote PNG comes through the bridge as a src of the core, not as its bytes', async () => {
  const image = await app.invoke('fetch_remote_image', {
    url: `http://127.0.0.1:${fakes.printed('images')}/png`,
  });
  assert.deepEqual(Object.keys(image).sort(), ['bytes', 'decodedBytes', 'mimeType', 'src']);
  assert.equal(image.mimeType, 'image/png');
  assert.match(image.src, /^mail-image:[0-9a-f]{32}$/);
  assert.equal(image.bytes, 67); // the fake's 1×1 PNG
  assert.equal(image.decodedBytes, 4);
  await app.quit();
  app = undefined;
});

test('without the loopback allowance the same URL is refused', async () => {
  app = await startApp({ env: environment(false) });
  const refused = await app.invoke('fetch_remote_image', {
    url: `http://127.0.0.1:${fakes.printed('images')}/png`,
  });
  assert.deepEqual(refused, {
    mimeType: '',
    src: '',
    bytes: 0,
    decodedBytes: 0,
    failure: 'blocked address',
  });
});
