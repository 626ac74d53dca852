// The keyring failing under the real window: locked at start, or its daemon stopped. The window
// must say that the keyring is the trouble, never take it for "no account", and recover on Retry.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';

import {
  BridgeRejection,
  noKeyring,
  showInbox,
  signedInApp,
  startApp,
  waitFor,
} from './harness.mjs';

const run = promisify(execFile);
const keyring = { skip: noKeyring };
const keyringTrouble = 'Your keyring is locked or unavailable';

const secrets = ['--session', '--dest', 'org.freedesktop.secrets', '--object-path'];

async function daemonPid() {
  const { stdout } = await run('gdbus', [
    'call',
    '--session',
    '--dest',
    'org.freedesktop.DBus',
    '--object-path',
    '/org/freedesktop/DBus',
    '--method',
    'org.freedesktop.DBus.GetConnectionUnixProcessID',
    'org.freedesktop.secrets',
  ]);
  return Number(/uint32 (\d+)/.exec(stdout)[1]);
}

// The active id alone, naming no listed account: readable, it means nobody to show.
async function storeActiveIdOnly() {
  const child = spawn('secret-tool', [
    'store',
    '--label=active',
    'service',
    'com.brambleworks.inbox',
    'username',
    'active_account',
  ]);
  child.stdin.end('gmail:ada@example.com');
  await new Promise((resolve, reject) =>
    child.once('exit', (code) =>
      code === 0 ? resolve() : reject(new Error(`secret-tool ${code}`)),
    ),
  );
}

async function lockKeyring() {
  await run('gdbus', [
    'call',
    ...secrets,
    '/org/freedesktop/secrets',
    '--method',
    'org.freedesktop.Secret.Service.Lock',
    "['/org/freedesktop/secrets/collection/login']",
  ]);
}

// Unlocking asks for a prompt that no display here can show: start the daemon afresh, unlocked
// with the password tests/run-with-keyring.sh gave it.
async function unlockKeyring() {
  const child = spawn('gnome-keyring-daemon', ['--replace', '--unlock', '--components=secrets'], {
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  child.stdin.end('pw');
  await new Promise((resolve) => child.once('exit', resolve));
}

// Kills whichever daemon serves the keyring now and waits until it is gone; the next call makes
// D-Bus start a fresh one, whose keyring is locked.
async function killDaemon() {
  const pid = await daemonPid();
  process.kill(pid, 'SIGKILL');
  await waitFor(
    () => {
      try {
        process.kill(pid, 0);
        return false;
      } catch {
        return true;
      }
    },
    { what: 'the keyring daemon to end' },
  );
}

const bodyText = (app) => app.execute('return document.body.innerText;');

async function pressRetry(app) {
  await app.execute(
    `[...document.querySelectorAll('[role="alert"] button')].find((b) => b.textContent === 'Retry').click();`,
  );
}

test(
  'a keyring locked at start is said with Retry, never taken for no account, and Retry recovers once it is unlocked',
  keyring,
  async () => {
    await storeActiveIdOnly();
    await lockKeyring();
    const app = await startApp({ env: { TALLOWMERE_TEST_CREDENTIAL_STORE_LIMIT_MS: 4000 } });
    try {
      await waitFor(async () => (await bodyText(app)).includes(keyringTrouble), {
        timeout: 30_000,
        what: 'the keyring notice',
      });
      const text = await bodyText(app);
      // Under a display the keyring asks for its password, and the store gives up waiting on it.
      assert.match(text, /The credential store (is locked|did not answer within 4 seconds)/);
      assert.ok(!text.includes('Connect Gmail'), text);

      // The prompt nobody answers still holds its call; Retry must not wait behind it.
      await unlockKeyring();
      await pressRetry(app);
      await waitFor(async () => (await bodyText(app)).includes('Connect Gmail'), {
        timeout: 30_000,
        what: 'the sign-in screen after Retry',
      });
    } finally {
      await app.quit();
      await unlockKeyring();
    }
  },
);

test('a stopped keyring daemon is waited for, then said, and Retry recovers', keyring, async () => {
  await storeActiveIdOnly();
  const pid = await daemonPid();
  process.kill(pid, 'SIGSTOP');
  let app;
  try {
    app = await startApp({ env: { TALLOWMERE_TEST_CREDENTIAL_STORE_LIMIT_MS: 4000 } });
    await waitFor(async () => (await bodyText(app)).includes('Waiting for the keyring…'), {
      timeout: 30_000,
      what: 'the waiting notice',
    });
    await waitFor(async () => (await bodyText(app)).includes(keyringTrouble), {
      timeout: 30_000,
      what: 'the keyring notice once the store gave up',
    });
    assert.ok((await bodyText(app)).includes('did not answer within 4 seconds'));
    process.kill(pid, 'SIGCONT');
    await pressRetry(app);
    await waitFor(async () => (await bodyText(app)).includes('Connect Gmail'), {
      timeout: 30_000,
      what: 'the sign-in screen after Retry',
    });
  } finally {
    process.kill(pid, 'SIGCONT');
    await app?.quit();
  }
});

test(
  'a keyring daemon killed mid-session is never a sign-out, and Retry brings the mailbox back once it is unlocked',
  keyring,
  async () => {
    const session = await signedInApp({
      scratchPrefix: 'tallowmere-keyring-',
      account: { email: 'me@example.com', name: 'Me Example' },
      env: { TALLOWMERE_TEST_CREDENTIAL_STORE_LIMIT_MS: 4000 },
    });
    const { app, accountId } = session;
    try {
      await showInbox(app);

      await killDaemon();
      // The page's next token call meets the keyring gone, the one after it the fresh daemon's
      // locked keyring (whose prompt nobody answers here).
      await app.press('button', 'Refresh');
      await waitFor(async () => (await bodyText(app)).includes(keyringTrouble), {
        timeout: 30_000,
        what: 'the keyring notice',
      });
      for (let call = 0; call < 2; call++) {
        await assert.rejects(
          app.invoke('get_access_token', { accountId }),
          (error) =>
            error instanceof BridgeRejection &&
            error.kind === 'keyring_unavailable' &&
            /^The credential store (is locked|is unavailable: |did not answer within 4 seconds)/.test(
              error.message,
            ),
        );
      }
      await app.press('button', 'Refresh');
      const text = await bodyText(app);
      assert.ok(text.includes(keyringTrouble), text);
      assert.ok(!text.includes('Connect Gmail'), text);

      await unlockKeyring();
      await pressRetry(app);
      await waitFor(
        async () =>
          !(await bodyText(app)).includes(keyringTrouble) &&
          (await app.execute('return document.querySelectorAll(".thread-row").length;')) > 0,
        { timeout: 30_000, what: 'the mailbox back after Retry' },
      );
      assert.equal((await app.invoke('get_active_account', {})).id, accountId);
    } finally {
      await session.stop();
      await unlockKeyring();
    }
  },
);
