// Google sign-in in the real window, against the fake Google and a browser stand-in: the page
// makes the PKCE pair, starts the flow, and the account arrives with auth-complete; its tokens
// live in the keyring session's Secret Service and nowhere on disk.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { noKeyring, scratchFolder, sleep, startApp, startFakeGoogle, waitFor } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const browserDir = path.resolve(here, '../fakes/browser');
const keyring = { skip: noKeyring };

const clientId = `e2e-client-${randomBytes(8).toString('hex')}.apps.example`;
const clientSecret = `e2e-secret-${randomBytes(12).toString('hex')}`;
const account = {
  id: 'gmail:ada@example.com',
  provider: 'gmail',
  email: 'ada@example.com',
  name: 'Ada Lovelace',
  picture: 'https://example.com/ada.png',
};

let fake;
let origin;
let app;
let scratch;
let browserLog;
let browserHold;

const control = (scenario) =>
  fetch(`${origin}/_control`, {
    method: 'POST',
    body: JSON.stringify(scenario),
  });
const fakeLog = () => fetch(`${origin}/_log`).then((r) => r.json());
const issuedTokens = () => fetch(`${origin}/_tokens`).then((r) => r.json());
const browserLines = async () =>
  (await readFile(browserLog, 'utf8').catch(() => '')).split('\n').filter(Boolean);

// In the page: a PKCE pair from crypto.subtle, a listener for auth-complete, then
// start_auth_flow. Resolves with start_auth_flow's answer and the event's payload (or 'none').
function signInFromThePage(waitMs) {
  return app.executeAsync(
    `const [waitMs, done] = arguments;
     const { invoke, listen } = window.__tallowmereTest;
     const base64url = (bytes) => btoa(String.fromCharCode(...new Uint8Array(bytes)))
       .replace(/\\+/g, '-').replace(/\\//g, '_').replace(/=+$/, '');
     (async () => {
       const verifier = base64url(crypto.getRandomValues(new Uint8Array(32)));
       const challenge = base64url(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier)));
       let settle;
       const completed = new Promise((resolve) => (settle = resolve));
       const unlisten = await listen('auth-complete', (payload) => settle(payload));
       const started = await invoke('start_auth_flow', { codeVerifier: verifier, codeChallenge: challenge });
       const payload = await Promise.race([completed, new Promise((r) => setTimeout(() => r('none'), waitMs))]);
       unlisten();
       return { started, payload };
     })().then(done, (error) => done({ error: String(error) }));`,
    [waitMs],
  );
}

async function filesUnder(folder) {
  const found = [];
  for (const entry of await readdir(folder, { withFileTypes: true }).catch(() => [])) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) found.push(...(await filesUnder(full)));
    else if (entry.isFile()) found.push(full);
  }
  return found;
}

before(async () => {
  if (keyring.skip) return;
  ({ child: fake, origin } = await startFakeGoogle({ clientId, clientSecret }));
  scratch = await scratchFolder('tallowmere-signin-');
  browserLog = path.join(scratch, 'browser.log');
  browserHold = path.join(scratch, 'browser.hold');
  await control({ expires_in: '62' });
  app = await startApp({
    env: {
      PATH: `${browserDir}:${process.env.PATH}`,
      TALLOWMERE_TEST_BROWSER_LOG: browserLog,
      TALLOWMERE_TEST_BROWSER_HOLD: browserHold,
      TALLOWMERE_OAUTH_CLIENT_ID: clientId,
      TALLOWMERE_OAUTH_CLIENT_SECRET: clientSecret,
      TALLOWMERE_GOOGLE_AUTH_ORIGIN: origin,
      TALLOWMERE_GOOGLE_TOKEN_ORIGIN: origin,
      TALLOWMERE_GOOGLE_API_ORIGIN: origin,
    },
  });
});

after(async () => {
  try {
    await app?.quit();
  } finally {
    // SIGKILL: a fake left running would hold CTest's output pipe open until the time-out.
    fake?.kill('SIGKILL');
  }
});

test('the page signs an account in through the browser', keyring, async () => {
  const { started, payload, error } = await signInFromThePage(15_000);
  assert.equal(error, undefined);
  assert.equal(started, null);
  assert.deepEqual(payload, account);
  // The event can beat the browser, which logs only once it has read the whole page.
  const lines = await waitFor(async () => ((await browserLines()).length ? browserLines() : null), {
    timeout: 20_000,
    what: "the browser's answer",
  });
  assert.deepEqual(lines, ['200 Signed in']);
  assert.deepEqual(await app.invoke('list_accounts', {}), [account]);
  assert.deepEqual(await app.invoke('get_active_account', {}), account);
});

test(
  'the access token is the exchanged one, then a refreshed one once it is due',
  keyring,
  async () => {
    const [exchanged] = await issuedTokens();
    assert.equal(await app.invoke('get_access_token', { accountId: account.id }), exchanged);
    await sleep(3_000); // expires_in 62 s leaves 2 s before the one-minute margin
    const refreshed = await app.invoke('get_access_token', {
      accountId: account.id,
    });
    assert.notEqual(refreshed, exchanged);
    assert.equal(refreshed, (await issuedTokens()).at(-1));
    const grants = (await fakeLog())
      .filter((entry) => entry.path === '/token')
      .map((e) => e.grant_type);
    assert.deepEqual(grants, ['authorization_code', 'refresh_token']);
  },
);

test(
  'a forged or missing state signs nothing in and the browser is answered at once',
  keyring,
  async () => {
    for (const forge of ['forged-state', '-']) {
      await control({ forge_state: forge, expires_in: '3600' });
      const linesBefore = (await browserLines()).length;
      const tokenCallsBefore = (await fakeLog()).filter((e) => e.path === '/token').length;
      const started = Date.now();
      const { payload } = await signInFromThePage(1_500);
      assert.equal(payload, 'none', forge);
      const lines = await waitFor(
        async () => ((await browserLines()).length > linesBefore ? browserLines() : null),
        { timeout: 20_000, what: `the browser's answer (${forge})` },
      );
      assert.equal(lines.at(-1), '400 Sign-in failed', forge);
      // Far below the sign-in's own limit, which a listener that kept the browser waiting would reach.
      assert.ok(Date.now() - started < 30_000, forge);
      assert.equal(
        (await fakeLog()).filter((e) => e.path === '/token').length,
        tokenCallsBefore,
        forge,
      );
      assert.deepEqual(await app.invoke('list_accounts', {}), [account], forge);
    }
  },
);

test(
  'a declined consent shows the failure page and completes with null at once',
  keyring,
  async () => {
    await control({ deny: true });
    const linesBefore = (await browserLines()).length;
    const { payload } = await signInFromThePage(20_000);
    assert.equal(payload, null);
    const lines = await waitFor(
      async () => ((await browserLines()).length > linesBefore ? browserLines() : null),
      { timeout: 20_000, what: "the browser's answer" },
    );
    assert.equal(lines.at(-1), '200 Sign-in failed');
  },
);

test('the tokens are in the Secret Service and nowhere on disk', keyring, async () => {
  const { stdout } = await promisify(execFile)('secret-tool', [
    'lookup',
    'service',
    'com.brambleworks.inbox',
    'username',
    'accounts',
  ]);
  assert.equal(stdout.trim(), JSON.stringify([account]));
  const secrets = [...(await issuedTokens()), clientSecret];
  const folders = [app.dataHome, process.env.HOME, scratch].filter(Boolean);
  for (const folder of folders) {
    for (const file of await filesUnder(folder)) {
      if ((await stat(file)).size > 16 * 1024 * 1024) continue;
      const text = await readFile(file, 'latin1');
      for (const secret of secrets) assert.ok(!text.includes(secret), `${secret} found in ${file}`);
    }
  }
});

// The user's side of a consent the browser stand-in held: Google's redirect, then the page the
// loopback listener answers.
async function answerConsent(consentUrl) {
  const consent = await fetch(consentUrl, { redirect: 'manual' });
  assert.equal(consent.status, 302);
  const answer = await fetch(consent.headers.get('location'), { redirect: 'manual' });
  return { status: answer.status, page: await answer.text() };
}

const heldConsents = async () =>
  (await browserLines()).filter((line) => line.startsWith('held ')).map((line) => line.slice(5));

const pressConnectGmail = () => app.press('button', 'Connect Gmail');

const pageText = () => app.execute('return document.body.innerText;');

test(
  'of two presses of Connect Gmail only the newer signs in; the older consent is told so',
  keyring,
  async () => {
    for (const { id } of await app.invoke('list_accounts', {}))
      await app.invoke('logout', { accountId: id });
    await app.refresh();
    await writeFile(browserHold, '');
    const bob = { email: 'bob@example.com', name: 'Bob Newer' };
    try {
      await pressConnectGmail();
      await waitFor(async () => (await heldConsents()).length === 1, { what: 'the first consent' });
      await pressConnectGmail();
      await waitFor(async () => (await heldConsents()).length === 2, {
        what: 'the second consent',
      });
    } finally {
      await rm(browserHold, { force: true });
    }
    const [older, newer] = (await heldConsents()).slice(-2);

    await control({ ...bob, expires_in: '3600' });
    const second = await answerConsent(newer);
    assert.equal(second.status, 200);
    assert.match(second.page, /<h1>Signed in<\/h1>/);
    await waitFor(async () => (await pageText()).includes(bob.email), {
      timeout: 15_000,
      what: "the window on the newer sign-in's account",
    });
    const tokenCalls = (await fakeLog()).filter((e) => e.path === '/token').length;

    // A late answer to the older consent: the window must not switch to ada.
    await app.execute(
      `window.__lateSignIns = [];
       window.__tallowmereTest.listen('auth-complete', (p) => window.__lateSignIns.push(p));
       return true;`,
    );
    await control({ expires_in: '3600' });
    const first = await answerConsent(older);
    assert.equal(first.status, 200);
    assert.match(first.page, /<h1>Sign-in failed<\/h1>/);
    assert.match(first.page, /This sign-in was replaced by a newer one\. You can close this tab\./);
    assert.equal((await fakeLog()).filter((e) => e.path === '/token').length, tokenCalls);
    assert.deepEqual(await app.execute('return window.__lateSignIns;'), []);
    assert.equal((await app.invoke('get_active_account', {})).email, bob.email);
    assert.deepEqual(
      (await app.invoke('list_accounts', {})).map((a) => a.email),
      [bob.email],
    );
    const text = await pageText();
    assert.ok(text.includes(bob.email) && !text.includes(account.email), text);
  },
);
