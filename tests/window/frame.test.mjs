// The page's frame in the real window: a fresh data folder shows the sign-in screen, a sign-in
// through the fake Google ends in the account's frame (a failed one changes nothing), the chosen
// theme survives a restart, and sign-out returns to the sign-in screen.
//
// Needs a session bus with an unlocked keyring (tests/run-with-keyring.sh) and the fake_google
// program of this build ($TALLOWMERE_FAKE_GOOGLE, else tests/unit/accounts/fake_google beside the
// program). Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { after, before, test } from 'node:test';

import { binaryPath, sleep, startApp, waitFor, removeScratch } from './harness.mjs';

const elementKey = 'element-6066-11e4-a52e-4f735466cecf';
const clientId = 'frame-test-client';
const clientSecret = 'frame-test-secret';
const browserStandIn = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  '../fakes/browser',
);
const fakeGooglePath =
  process.env.TALLOWMERE_FAKE_GOOGLE ??
  path.join(path.dirname(binaryPath), 'tests/unit/accounts/fake_google');

let scratch;
let google;
let app;

// The fake Google as its own process; resolves once it has printed its port.
async function startFakeGoogle() {
  const child = spawn(
    fakeGooglePath,
    ['--port', '0', '--client-id', clientId, '--client-secret', clientSecret],
    {
      stdio: ['ignore', 'pipe', 'inherit'],
    },
  );
  const lines = createInterface({ input: child.stdout });
  const port = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`fake_google ended early (${code})`)));
    lines.once('line', (line) => resolve(Number(line)));
  });
  const origin = `http://127.0.0.1:${port}`;
  return {
    origin,
    // Answers of the next requests; the picture stays unset so the page loads nothing from outside.
    async scenario(values = {}) {
      const response = await fetch(`${origin}/_control`, {
        method: 'POST',
        body: JSON.stringify({ picture: null, ...values }),
      });
      assert.equal(response.status, 200);
    },
    stop() {
      child.kill('SIGTERM');
    },
  };
}

function appEnvironment() {
  return {
    XDG_CONFIG_HOME: path.join(scratch, 'config'),
    XDG_CACHE_HOME: path.join(scratch, 'cache'),
    // The accounts' browser stand-in follows the consent page's redirect back to the program.
    PATH: `${browserStandIn}:${process.env.PATH ?? '/usr/bin:/bin'}`,
    TALLOWMERE_TEST_BROWSER_LOG: path.join(scratch, 'browser.log'),
    TALLOWMERE_OAUTH_CLIENT_ID: clientId,
    TALLOWMERE_OAUTH_CLIENT_SECRET: clientSecret,
    TALLOWMERE_GOOGLE_AUTH_ORIGIN: google.origin,
    TALLOWMERE_GOOGLE_TOKEN_ORIGIN: google.origin,
    TALLOWMERE_GOOGLE_API_ORIGIN: google.origin,
    TALLOWMERE_GMAIL_API_ORIGIN: google.origin,
  };
}

function launch() {
  return startApp({
    env: appEnvironment(),
    dataHome: path.join(scratch, 'data'),
  });
}

// The button with exactly this text, as a WebDriver element id, or null.
async function buttonNamed(text) {
  const found = await app.execute(
    'return [...document.querySelectorAll("button")].find((b) => b.textContent === arguments[0]) ?? null;',
    [text],
  );
  return found ? found[elementKey] : null;
}

async function clickButton(text) {
  const button = await waitFor(() => buttonNamed(text), {
    what: `the button "${text}"`,
  });
  await app.click(button);
}

const paintedBg = () =>
  app.execute("return document.documentElement.style.getPropertyValue('--bg');");

const shownEmail = () =>
  app.execute(
    'return document.querySelector("main[aria-label=Mail] header")?.textContent ?? null;',
  );

// Records the core's `auth-complete` payloads in the page, beside the page's own listener.
async function recordAuthComplete() {
  await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__authResults = [];
     window.__tallowmereTest.listen('auth-complete', (p) => window.__authResults.push(p)).then(() => done(true));`,
  );
}

before(async () => {
  scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-frame-'));
  google = await startFakeGoogle();
  await google.scenario();
  app = await launch();
});

after(async () => {
  await app?.quit();
  google?.stop();
  if (scratch) await removeScratch(scratch);
});

test('a fresh data folder boots into the sign-in screen', async () => {
  await waitFor(() => buttonNamed('Connect Gmail'), {
    what: 'the sign-in screen',
  });
  assert.equal(await app.execute('return typeof crypto.subtle;'), 'object');
  assert.equal(await app.execute('return document.querySelector("#root > *") !== null;'), true);
  assert.equal(await paintedBg(), '#13120a');
  await app.screenshot('frame-sign-in.png');
});

test('a failed code exchange keeps the sign-in screen', async () => {
  await google.scenario({
    token_status: 400,
    token_body: '{"error":"invalid_grant"}',
  });
  await recordAuthComplete();
  await clickButton('Connect Gmail');
  const results = await waitFor(
    () => app.execute('return window.__authResults.length ? window.__authResults : null;'),
    { timeout: 30_000, what: 'auth-complete' },
  );
  assert.deepEqual(results, [null]);
  await sleep(200);
  assert.notEqual(await buttonNamed('Connect Gmail'), null);
});

test('a sign-in through the browser ends in the account frame', async () => {
  await google.scenario();
  await clickButton('Connect Gmail');
  const header = await waitFor(shownEmail, {
    timeout: 30_000,
    what: 'the account frame',
  });
  assert.match(header, /ada@example\.com/);
  assert.match(header, /Ada Lovelace/);
});

test('the chosen theme survives a restart and sign-out keeps it', async () => {
  await clickButton('Settings');
  await clickButton('Light');
  assert.equal(await paintedBg(), '#f7f7f4');
  await app.screenshot('frame-settings.png');

  process.kill(await app.pid(), 'SIGTERM');
  await sleep(1000);
  await app.quit();
  app = await launch();

  const header = await waitFor(shownEmail, {
    timeout: 15_000,
    what: 'the account frame again',
  });
  assert.match(header, /ada@example\.com/);
  assert.equal(await paintedBg(), '#f7f7f4');
  assert.equal(
    await app.execute("return localStorage.getItem('inbox-settings');"),
    '{"theme":"light","messageOrder":"newest"}',
  );

  await clickButton('Sign out');
  await waitFor(() => buttonNamed('Connect Gmail'), {
    what: 'the sign-in screen after sign-out',
  });
  assert.equal(await paintedBg(), '#f7f7f4');
  assert.deepEqual(await app.invoke('list_accounts'), []);
});
