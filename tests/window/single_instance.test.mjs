// One running copy per data folder: a second start on the same folder hands over to the running
// copy and ends; copies on different folders run side by side.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { sleep, spawnApp, startApp } from './harness.mjs';

let first;
let beside;
before(async () => {
  first = await startApp();
  beside = await startApp(); // another folder
});
after(async () => {
  await first?.quit();
  await beside?.quit();
});

const storedDraft = (app) => app.execute("return localStorage.getItem('single-instance-draft');");

test('copies on different data folders run side by side', async () => {
  await first.execute("localStorage.setItem('single-instance-draft', 'first');");
  await beside.execute("localStorage.setItem('single-instance-draft', 'beside');");
  assert.equal(await first.invoke('plugin:app|version'), '0.1.24');
  assert.equal(await beside.invoke('plugin:app|version'), '0.1.24');
  assert.equal(await storedDraft(first), 'first');
  assert.equal(await storedDraft(beside), 'beside');
});

// Starts a copy on `app`'s folder: it hands over to `app` and ends.
async function startOnFolderOf(app) {
  const copy = await spawnApp({ env: { XDG_DATA_HOME: app.dataHome } });
  try {
    const ended = await Promise.race([copy.exit, sleep(30_000).then(() => 'still running')]);
    assert.deepEqual(ended, { code: 0, signal: null });
  } finally {
    await copy.stop();
  }
}

test('a second start on the same data folder hands over to the running copy and ends', async () => {
  await startOnFolderOf(beside);
  await startOnFolderOf(first);
  // The running copies go on as they were, their storage their own.
  assert.equal(await storedDraft(first), 'first');
  assert.equal(await storedDraft(beside), 'beside');
  assert.equal(await first.invoke('plugin:app|version'), '0.1.24');
});
