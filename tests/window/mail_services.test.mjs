// The mail services end to end in the real window: a snoozed thread due in the past comes back
// (Gmail gets the modify adding INBOX, the page gets reminder-fired, reminders.json lets it go), a
// remote PNG is fetched through the bridge, and the same URL is refused without the loopback
// allowance. Fakes: Google (sign-in), Gmail's thread-modify (HTTPS, throw-away CA) and images.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtemp, readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { BridgeRejection, binaryPath, startApp, waitFor, removeScratch } from './harness.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const buildDir = path.dirname(binaryPath);
const clientId = 'e2e-client.apps.googleusercontent.com';
const clientSecret = 'e2e-secret';

// Starts a fake program and resolves once it has printed every line named in `wanted`.
function startFake(binary, args, wanted) {
  const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = [];
  const reader = createInterface({ input: child.stdout });
  reader.on('line', (line) => lines.push(line));
  const ready = waitFor(() => wanted.every((prefix) => lines.some((l) => l.startsWith(prefix))), {
    what: `${path.basename(binary)} to start`,
  });
  return { child, lines, ready };
}

let scratch;
let fakes;
let google;
let app;

before(async () => {
  scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-mail-e2e-'));
  execFileSync('sh', [path.join(repo, 'tests/fakes/make_test_ca.sh'), scratch]);
  fakes = startFake(
    path.join(buildDir, 'tests/unit/mail/fake_gmail_modify'),
    ['--cert', path.join(scratch, 'server.pem'), '--key', path.join(scratch, 'server.key')],
    ['gmail ', 'images '],
  );
  google = startFake(
    path.join(buildDir, 'tests/unit/accounts/fake_google'),
    ['--port', '0', '--client-id', clientId, '--client-secret', clientSecret],
    [''],
  );
  await Promise.all([fakes.ready, google.ready]);
});

after(async () => {
  await app?.quit();
  fakes?.child.kill();
  google?.child.kill();
  if (scratch) await removeScratch(scratch);
});

const portOf = (fake, name) => fake.lines.find((l) => l.startsWith(`${name} `)).split(' ')[1];

function appEnvironment(allowLoopback) {
  const googleOrigin = `http://127.0.0.1:${google.lines[0].trim()}`;
  return {
    TALLOWMERE_OAUTH_CLIENT_ID: clientId,
    TALLOWMERE_OAUTH_CLIENT_SECRET: clientSecret,
    TALLOWMERE_GOOGLE_AUTH_ORIGIN: googleOrigin,
    TALLOWMERE_GOOGLE_TOKEN_ORIGIN: googleOrigin,
    TALLOWMERE_GOOGLE_API_ORIGIN: googleOrigin,
    TALLOWMERE_GMAIL_API_ORIGIN: `https://127.0.0.1:${portOf(fakes, 'gmail')}`,
    TALLOWMERE_TEST_CA_FILE: path.join(scratch, 'ca.pem'),
    TALLOWMERE_TEST_ALLOW_LOOPBACK: allowLoopback ? '1' : undefined,
    TALLOWMERE_TEST_REMINDER_INTERVAL_MS: '500',
  };
}

// Signs an account in the way a browser would: the consent page redirects to the core's listener.
async function signIn() {
  const verifier = randomBytes(32).toString('base64url');
  const challenge = createHash('sha256').update(verifier).digest('base64url');
  await app.invoke('start_auth_flow', {
    codeVerifier: verifier,
    codeChallenge: challenge,
  });
  const consent = await waitFor(
    async () => (await app.openedLinks()).flat().find((l) => l.includes('code_challenge')),
    {
      what: 'the consent page to be opened',
    },
  );
  await fetch(consent, { redirect: 'follow' });
  const account = await waitFor(() => app.invoke('get_active_account', {}), {
    what: 'the account',
  });
  return account.id;
}

test('a reminder due in the past comes back to the inbox and leaves the file', async () => {
  app = await startApp({ env: appEnvironment(true) });
  const accountId = await signIn();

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

test('a remote PNG comes through the bridge as image/png and base64', async () => {
  const image = await app.invoke('fetch_remote_image', {
    url: `http://127.0.0.1:${portOf(fakes, 'images')}/png`,
  });
  assert.equal(image.mimeType, 'image/png');
  assert.equal(
    Buffer.from(image.base64, 'base64').subarray(0, 8).toString('hex'),
    '89504e470d0a1a0a',
  );
  await app.quit();
  app = undefined;
});

test('without the loopback allowance the same URL is refused', async () => {
  app = await startApp({ env: appEnvironment(false) });
  await assert.rejects(
    app.invoke('fetch_remote_image', {
      url: `http://127.0.0.1:${portOf(fakes, 'images')}/png`,
    }),
    new BridgeRejection('blocked address'),
  );
});
