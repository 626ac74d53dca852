// Self-update in the real window, from an installed copy in a temporary prefix: the palette's
// "Check for updates" finds 0.1.25 on the fake update server, "Install & restart" downloads it
// with a moving bar, swaps the install and starts the new program with the same arguments, after
// the worker has stopped. A tampered package shows its error and leaves the install as it was.
//
// Needs this build's test CA and signed packages, and cmake; only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { startUpdateServer } from '../fakes/update/server.mjs';
import {
  binaryPath,
  scratchFolder,
  signIn,
  spawnApp,
  startApp,
  startMailFakes,
  waitFor,
} from './harness.mjs';

const run = promisify(execFile);
const buildDir = path.dirname(binaryPath);
// CTest names both; a run outside it finds them in this build.
const caDir = process.env.TALLOWMERE_TEST_CA_DIR ?? path.join(buildDir, 'tests/fakes/test-ca');
const packages =
  process.env.TALLOWMERE_UPDATE_PACKAGES ?? path.join(buildDir, 'tests/update-packages');

let scratch;
let server;
let fakes;

before(async () => {
  scratch = await scratchFolder('tallowmere-self-update-');
  server = await startUpdateServer({ caDir, packagesDir: packages });
  fakes = await startMailFakes(scratch);
  await fakes.signInAs('me@example.com', 'Me');
});
after(async () => {
  fakes?.stop();
  await server?.stop();
});

// A fresh installed copy of this build under its own prefix; resolves with its install folder.
async function install(name) {
  const prefix = path.join(scratch, name);
  await run('cmake', ['--install', buildDir, '--prefix', prefix]);
  return path.join(prefix, 'lib/tallowmere');
}

// Every file of a tree with its bytes, so a changed byte shows.
async function treeOf(dir) {
  const entries = await readdir(dir, { recursive: true, withFileTypes: true });
  const files = entries
    .filter((e) => e.isFile())
    .map((e) => path.join(e.parentPath ?? e.path, e.name));
  const parts = await Promise.all(
    files
      .sort()
      .map(
        async (file) => `${path.relative(dir, file)} ${(await readFile(file)).toString('base64')}`,
      ),
  );
  return parts.join('\n');
}

const readLines = (file) =>
  readFile(file, 'utf8').then(
    (text) => text.split('\n').filter(Boolean),
    () => [],
  );

// The keyring session of this file keeps the account a first program signed in, and a later
// program opens its frame at once; signing in again there would switch the frame to a new mount
// under the test. So only a program that starts without an account signs one in.
async function startInstalled(dir, env) {
  const app = await startApp({
    binary: path.join(dir, 'tallowmere'),
    env: {
      ...fakes.environment,
      TALLOWMERE_UPDATE_ORIGIN: server.origin,
      TALLOWMERE_TEST_CA_FILE: path.join(caDir, 'ca.pem'),
      ...env,
    },
  });
  await app.setWindowRect({ width: 1400, height: 900 });
  if (!(await app.invoke('get_active_account', {}))) await signIn(app, { followConsent: false });
  await waitFor(
    () => app.execute(`return document.querySelector('main[aria-label="Mail"]') !== null;`),
    { timeout: 20_000, what: 'the mail frame' },
  );
  return app;
}

const press = (app, selector, text) => app.press(selector, text, { timeout: 20_000 });

// Opens the palette with Ctrl+K, narrows it to "Check for updates" and runs that. Narrowed, the
// list cannot move under the click when the mailbox's first thread adds Reply and Forward rows.
async function checkFromPalette(app) {
  const palette = `document.querySelector('input[aria-label="Commands"]')`;
  // The frame's keys are on from its first effects, which may follow the frame's first paint.
  await waitFor(
    () =>
      app.execute(
        `if (${palette}) return true;
         window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }));
         return false;`,
      ),
    { what: 'the palette' },
  );
  await app.sendKeys(await app.findElement('input[aria-label="Commands"]'), 'check for updates');
  await waitFor(
    () =>
      app.execute(
        `return [...document.querySelectorAll('[role=listbox][aria-label=Commands] [role=option]')]
           .map((row) => row.textContent).join('|') === 'Check for updates';`,
      ),
    { what: 'the palette narrowed to one row' },
  );
  await press(app, '.palette-row-label', 'Check for updates');
  await press(app, 'button', 'Install & restart');
}

// The status line under the bar each time it changes, until the window is gone.
async function progressTexts(app, until) {
  const texts = [];
  while (!(await until())) {
    const text = await app
      .execute(
        `return document.querySelector('[role=dialog][aria-label=Update] [role=progressbar]')?.nextElementSibling?.textContent ?? null;`,
      )
      .catch(() => undefined);
    if (text === undefined) break;
    if (text !== null && text !== texts.at(-1)) texts.push(text);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return texts;
}

const dialogText = (app) =>
  app.execute(
    `return document.querySelector('[role=dialog][aria-label=Update]')?.textContent ?? null;`,
  );

const leftovers = async (dir, pattern) =>
  (await readdir(path.dirname(dir))).filter((name) => pattern.test(name));

test('palette, check, install and restart run the new version with the same arguments', async () => {
  const dir = await install('good');
  const marker = path.join(scratch, 'marker');
  const exitLog = path.join(scratch, 'exit.log');
  server.set({
    version: '0.1.25',
    package: 'good.tar.gz',
    signature: 'good.minisig',
    tamper: false,
    pauseMs: 200,
  });
  const app = await startInstalled(dir, {
    UPDATE_MARKER: marker,
    TALLOWMERE_TEST_EXIT_LOG: exitLog,
    TALLOWMERE_TEST_WORKER_CHILD: 'sleep 100',
  });
  let texts;
  try {
    const pid = await app.pid();
    const argv = (await readFile(`/proc/${pid}/cmdline`, 'utf8')).split('\0').filter(Boolean);
    const [worker] = await waitFor(async () => {
      const lines = (await readLines(exitLog)).filter((l) => l.startsWith('worker '));
      return lines.length && lines.map((l) => Number(l.slice(7)));
    });
    await checkFromPalette(app);
    texts = await progressTexts(app, () => readLines(marker).then((l) => l.length > 0));

    const lines = await waitFor(() => readLines(marker).then((l) => l.length && l), {
      timeout: 30_000,
      what: 'the new program to start',
    });
    assert.deepEqual(lines, ['0.1.25', ...argv.slice(1)]);
    assert.deepEqual(await readLines(exitLog), [
      'start',
      `worker ${worker}`,
      'stop exit-request',
      'stop exit',
    ]);
    assert.throws(() => process.kill(worker, 0), { code: 'ESRCH' }, 'the worker stopped first');
  } finally {
    await app.quit().catch(() => {});
  }

  // The bar moved: a share between none and all of the package was shown, never going back.
  const percents = texts
    .map((text) => /^Downloading\.\.\. (\d+)% \(/.exec(text)?.[1])
    .filter((found) => found !== undefined)
    .map(Number);
  assert.ok(
    percents.some((percent) => percent > 0 && percent < 100),
    JSON.stringify(texts),
  );
  assert.deepEqual(
    percents,
    [...percents].sort((a, b) => a - b),
  );

  assert.match(await readFile(path.join(dir, 'tallowmere'), 'utf8'), /echo 0\.1\.25/);
  assert.ok((await readdir(path.join(dir, '_up_'))).includes('padding.bin'));
  assert.deepEqual(await leftovers(dir, /^\.tallowmere-(update|staging)-/), []);
  assert.equal((await leftovers(dir, /^\.tallowmere-old-/)).length, 1);
  assert.ok(server.log.includes('GET /api/update?target=linux&arch=x86_64&current_version=0.1.24'));

  // The program installed once more over the same prefix removes the old tree when it starts.
  await install('good');
  const again = await spawnApp({ binary: path.join(dir, 'tallowmere') });
  try {
    await waitFor(async () => (await leftovers(dir, /^\.tallowmere-/)).length === 0, {
      timeout: 20_000,
      what: 'the old tree to be removed',
    });
  } finally {
    await again.stop();
  }
});

test('a tampered package shows its error, Close closes, and the install is unchanged', async () => {
  const dir = await install('tampered');
  const before = await treeOf(dir);
  server.set({
    version: '0.1.25',
    package: 'good.tar.gz',
    signature: 'good.minisig',
    tamper: true,
    pauseMs: 0,
  });
  const app = await startInstalled(dir, {});
  try {
    await checkFromPalette(app);
    const text = await waitFor(
      async () => {
        const shown = await dialogText(app);
        return shown?.includes('Retry') ? shown : null;
      },
      { timeout: 30_000, what: 'the error block' },
    );
    assert.match(text, /The update's signature does not match the package/);
    await app.screenshot('self-update-tampered.png');
    await press(app, 'button', 'Close');
    await waitFor(async () => (await dialogText(app)) === null, { what: 'the dialog to close' });
    assert.equal(await treeOf(dir), before);
    assert.deepEqual(await leftovers(dir, /^\.tallowmere-/), []);
  } finally {
    await app.quit();
  }
});
