// Saving attachments in the real window: the shell's own download handling puts each file in the
// XDG download folder ($HOME/dl here) under a cleaned name that nothing holds yet, never over a
// file already there and never in $HOME itself, and reports the real path to the page; the notice
// names that path and its click shows the file in the file manager (a FileManager1 stand-in on the
// test's session bus), which is never asked about a file outside the download folder. A download
// into a full folder says the disk is full, names no path, and leaves nothing behind.
//
// Needs a session bus with an unlocked keyring (run-window.sh), Debian's python3-gi, this build's
// fake_google and fake_gmail_modify. Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { closeSync, openSync, writeSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';

import { BridgeRejection, elementKey, scratchFolder, waitFor } from './harness.mjs';
import { openThread, startReader } from './reader_fakes.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const filesThread = '18d0000000000004';
const firstX = 'already here\n';
const sha256 = (text) => createHash('sha256').update(text).digest('hex');

let scratch;
let home;
let downloads;
let fileManagerLog;
let fileManager;
let reader;
let app;

before(async () => {
  scratch = await scratchFolder('tallowmere-downloads-');
  home = path.join(scratch, 'home');
  downloads = path.join(home, 'dl');
  await mkdir(path.join(home, '.config'), { recursive: true });
  await writeFile(path.join(home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/dl"\n');
  await mkdir(downloads);
  await writeFile(path.join(downloads, 'x.txt'), firstX);
  await writeFile(path.join(home, 'outside.txt'), 'not for the file manager\n');

  fileManagerLog = path.join(scratch, 'filemanager.log');
  await writeFile(fileManagerLog, '');
  fileManager = spawn(
    '/usr/bin/python3',
    [path.join(repo, 'tests/fakes/filemanager1.py'), fileManagerLog],
    {
      stdio: ['ignore', 'pipe', 'inherit'],
    },
  );
  const ready = new Promise((resolve, reject) => {
    createInterface({ input: fileManager.stdout }).once('line', resolve);
    fileManager.once('exit', (code) =>
      reject(new Error(`the FileManager1 stand-in ended (${code})`)),
    );
  });
  await ready;

  reader = await startReader(scratch, { HOME: home, XDG_CONFIG_HOME: path.join(home, '.config') });
  app = reader.app;
  await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__saved = [];
     window.__failed = [];
     Promise.all([
       window.__tallowmereTest.listen('download-saved', (p) => window.__saved.push(p)),
       window.__tallowmereTest.listen('download-failed', (p) => window.__failed.push(p)),
     ]).then(() => done(true));`,
  );
  await openThread(app, filesThread, { html: false });
});

let smallDisk = false;
after(async () => {
  await reader?.stop();
  fileManager?.kill();
  if (smallDisk) execFileSync('umount', ['-l', downloads]);
});

const shownNotice = () =>
  app.execute("return document.querySelector('.download-toast-name')?.textContent ?? null;");

async function pressDownload(filename) {
  const button = await waitFor(
    () =>
      app.execute(
        'return [...document.querySelectorAll(".attachment-chip-download")].find((b) => b.getAttribute("aria-label") === "Download " + arguments[0]) ?? null;',
        [filename],
      ),
    { what: `the download button of ${filename}` },
  );
  await app.click(button[elementKey]);
}

// Saves one attachment through its chip's download button; resolves with the reported path.
async function download(filename) {
  const before = await app.execute('return window.__saved.length;');
  await pressDownload(filename);
  const saved = await waitFor(
    async () => {
      const all = await app.execute('return window.__saved;');
      return all.length > before && all.at(-1);
    },
    { timeout: 15_000, what: `the download of ${filename}` },
  );
  return saved.path;
}

test('attachments land in the download folder under cleaned names that replace nothing', async () => {
  assert.equal(await download('../../x.txt'), path.join(downloads, 'x (1).txt'));
  assert.equal(await shownNotice(), 'Downloaded x (1).txt');
  assert.equal(await download('../../x.txt'), path.join(downloads, 'x (2).txt'));
  assert.equal(await download('.bashrc'), path.join(downloads, 'bashrc'));
  // The mail names "invoice\u202Etxt.exe": the override is gone from the chip and the saved file.
  assert.equal(await download('invoicetxt.exe'), path.join(downloads, 'invoicetxt.exe'));
  // The mail names 'a "quote" \u2028 \u{1F600}.txt': the line separator is gone where the name is
  // shown and saved. The engine itself turns quotes into "_"; the event must carry the name it
  // really wrote, the emoji included, through the page's JSON.
  const quotedPath = await download('a "quote"  \u{1F600}.txt');
  const quoted = path.basename(quotedPath);
  assert.equal(path.dirname(quotedPath), downloads);
  assert.match(quoted, /^a .quote.  \u{1F600}\.txt$/u);
  assert.equal(await readFile(quotedPath, 'utf8'), 'quoted\n');

  assert.equal(sha256(await readFile(path.join(downloads, 'x.txt'), 'utf8')), sha256(firstX));
  assert.equal(await readFile(path.join(downloads, 'x (1).txt'), 'utf8'), 'first x\n');
  assert.deepEqual(
    (await readdir(downloads)).sort(),
    [quoted, 'bashrc', 'invoicetxt.exe', 'x (1).txt', 'x (2).txt', 'x.txt'].sort(),
  );
  assert.deepEqual((await readdir(home)).sort(), ['.config', 'dl', 'outside.txt']);
});

test('the notice shows the saved file in the file manager, and nothing outside is revealed', async () => {
  await download('../../x.txt');
  const savedPath = path.join(downloads, 'x (3).txt');
  assert.equal(await shownNotice(), 'Downloaded x (3).txt');
  const notice = await app.execute("return document.querySelector('.download-toast');");
  await app.click(notice[elementKey]);
  const expected = pathToFileURL(savedPath).href;
  await waitFor(async () => (await readFile(fileManagerLog, 'utf8')).includes('file://'), {
    what: 'ShowItems at the file manager',
  });
  const shown = (await readFile(fileManagerLog, 'utf8')).split('\n').filter(Boolean);
  assert.equal(shown.length, 1);
  assert.equal(decodeURI(shown[0]), decodeURI(expected));

  await assert.rejects(
    app.invoke('plugin:opener|reveal_item_in_dir', { path: path.join(home, 'outside.txt') }),
    BridgeRejection,
  );
  assert.equal((await readFile(fileManagerLog, 'utf8')).split('\n').filter(Boolean).length, 1);
});

// Takes every free byte of the folder's disk.
function fillFolder(folder) {
  const fd = openSync(path.join(folder, 'filler'), 'w');
  try {
    for (const size of [64 * 1024, 512]) {
      const block = Buffer.alloc(size, 'f');
      for (;;) writeSync(fd, block);
    }
  } catch (error) {
    if (error.code !== 'ENOSPC') throw error;
  } finally {
    closeSync(fd);
  }
}

function mountSmallDisk(folder) {
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m,mode=0755', 'tmpfs', folder], {
      stdio: 'pipe',
    });
    return null;
  } catch (error) {
    return `cannot mount a small tmpfs here: ${String(error.stderr || error.message).trim()}`;
  }
}

test('a download into a full folder says the disk is full and leaves no part behind', async (t) => {
  const refused = mountSmallDisk(downloads);
  if (refused) return t.skip(refused);
  smallDisk = true;
  fillFolder(downloads);
  const savedBefore = await app.execute('return window.__saved.length;');
  await pressDownload('../../x.txt');
  const failed = await waitFor(
    async () => (await app.execute('return window.__failed;')).at(-1) ?? null,
    { timeout: 15_000, what: 'the download to fail' },
  );
  assert.match(failed.error, /^Couldn't save: the disk is full \(/);
  assert.ok(!failed.error.includes(scratch), `no path in ${failed.error}`);
  assert.deepEqual(await readdir(downloads), ['filler']);
  assert.equal(await app.execute('return window.__saved.length;'), savedBefore, 'nothing saved');
});
