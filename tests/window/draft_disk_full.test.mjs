// A draft written while the data folder's disk is full: the composer says the draft is not saved
// and why, the text stays on screen, and once the disk has room again the next try saves it, the
// line goes, and the draft is there after the program is ended and started again. A chat question
// asked on the full disk says the disk is full, stays in the field and not in the transcript, and
// once there is room it is asked and stored once; a reminder set meanwhile says the disk is full
// and names no path.
//
// The full disk is real: a small tmpfs mounted on the data folder (this needs root, as CI has;
// where the mount is refused the test is skipped and says why).
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, openSync, closeSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { keys, scratchFolder, signedInApp, startApp, waitFor } from './harness.mjs';
import { openThread } from './reader_fakes.mjs';

const scratch = await scratchFolder('tallowmere-draft-disk-');
const dataHome = path.join(scratch, 'data');
const dataFolder = path.join(dataHome, 'com.brambleworks.inbox');
const filler = path.join(dataFolder, 'filler');

function mountSmallDisk() {
  mkdirSync(dataFolder, { recursive: true, mode: 0o700 });
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=48m,mode=0700', 'tmpfs', dataFolder], {
      stdio: 'pipe',
    });
    return null;
  } catch (error) {
    return `cannot mount a small tmpfs here: ${String(error.stderr || error.message).trim()}`;
  }
}
const mountRefused = mountSmallDisk();

// Takes every free byte of the data folder's disk.
function fillDisk() {
  const fd = openSync(filler, 'w');
  const block = Buffer.alloc(1024 * 1024, 'f');
  try {
    for (;;) writeSync(fd, block);
  } catch (error) {
    if (error.code !== 'ENOSPC') throw error;
  } finally {
    closeSync(fd);
  }
  // What a partly written block left is taken too.
  const small = openSync(`${filler}-tail`, 'w');
  try {
    for (;;) writeSync(small, Buffer.alloc(512, 'f'));
  } catch (error) {
    if (error.code !== 'ENOSPC') throw error;
  } finally {
    closeSync(small);
  }
}
function makeRoom() {
  rmSync(filler, { force: true });
  rmSync(`${filler}-tail`, { force: true });
}

// The agent's side is the scripted model of test-hook builds; its file lies outside the small disk.
const turnScript = path.join(scratch, 'turns.json');
writeFileSync(turnScript, JSON.stringify({ 'Plan my week': [{ step: 'text', text: 'Planned.' }] }));
const turnEnv = { TALLOWMERE_TEST_TURN_SCRIPT: turnScript };

let session;
let fakes;
let app;
let accountId;

const launch = () =>
  startApp({
    env: { ...fakes.environment, ...turnEnv },
    dataHome,
    size: { width: 1400, height: 900 },
  });

const composer = () =>
  app.execute(`return {
    subject: document.querySelector('[aria-label=Subject]')?.value ?? null,
    body: document.querySelector('.ProseMirror')?.innerText.trim() ?? null,
    line: document.querySelector('[aria-label=Compose] [role=status]')?.textContent ?? null,
  };`);

async function openComposer() {
  await app.press('button', 'Compose');
  await waitFor(
    () => app.execute('return document.activeElement?.getAttribute("aria-label") === "To";'),
    { what: 'the To field focused' },
  );
}

before(async () => {
  if (mountRefused) return;
  session = await signedInApp({
    scratch,
    account: { email: 'me@example.com', name: 'Me Example' },
    size: { width: 1400, height: 900 },
    env: turnEnv,
    agent: { includedLabelIds: ['INBOX'], providerId: 'codex', allowAgentRuleManagement: false },
  });
  ({ app, fakes, accountId } = session);
  await waitFor(() => app.named('.account-card', 'Account me@example.com'), {
    timeout: 30_000,
    what: 'the frame',
  });
});

after(async () => {
  // The test starts the program anew: that one is quit here, the first by stop().
  await app?.quit();
  await session?.stop();
  makeRoom();
  if (!mountRefused) execFileSync('umount', ['-l', dataFolder]);
});

test(
  'a draft the full disk did not take is said, kept on screen, and saved once there is room',
  { skip: mountRefused ?? false },
  async () => {
    await openComposer();
    await app.click(await app.findElement('[aria-label=Subject]'));
    await app.typeText('Quarterly plan');
    await app.click(await app.findElement('.ProseMirror'));
    await app.typeText('Numbers first');
    await waitFor(
      async () =>
        (await app.execute('return localStorage.getItem("tallowmere-compose-draft");'))?.includes(
          'Numbers first',
        ) ?? false,
      { what: 'the first save' },
    );

    fillDisk();
    await app.typeText(', then the people');
    await waitFor(
      async () =>
        (await composer()).line?.startsWith("Draft not saved. Couldn't save: the disk is full (") ??
        false,
      { timeout: 30_000, what: 'the composer to say the draft is not saved' },
    );
    assert.deepEqual(
      { ...(await composer()), line: undefined },
      { subject: 'Quarterly plan', body: 'Numbers first, then the people', line: undefined },
    );
    await app.screenshot('draft-not-saved.png');

    makeRoom();
    await waitFor(async () => (await composer()).line === null, {
      timeout: 30_000,
      what: 'the retried save to be taken and the line to go',
    });

    // The page holds the whole draft as saved; the program is ended as a desktop session would.
    assert.ok(
      (await app.execute('return localStorage.getItem("tallowmere-compose-draft");'))?.includes(
        'Numbers first, then the people',
      ),
    );
    await app.terminate();
    await app.quit();
    app = await launch();
    await waitFor(() => app.named('button', 'Compose'), {
      timeout: 30_000,
      what: 'the frame again',
    });
    await openComposer();
    assert.deepEqual(await composer(), {
      subject: 'Quarterly plan',
      body: 'Numbers first, then the people',
      line: null,
    });
  },
);

const chatState = () =>
  app.execute(`return {
    error:
      (document.querySelector('.agent-chat-error') ?? document.querySelector('.agent-centered-note'))
        ?.textContent.trim() ?? null,
    field: document.querySelector('textarea[aria-label=Message]')?.value ?? null,
    enabled: document.querySelector('textarea[aria-label=Message]')?.disabled === false,
    transcript: document.querySelector('.agent-chat-transcript')?.innerText ?? '',
  };`);

test(
  'a chat question the full disk did not take says so, stays in the field, and is asked once there is room',
  { skip: mountRefused ?? false },
  async () => {
    await app.press('button', 'New chat');
    const field = await waitFor(() => app.named('textarea', 'Message'), {
      what: 'the message field',
    });
    await app.sendKeys(field, 'Plan my week');
    fillDisk();
    await app.sendKeys(field, keys.enter);
    const refused = await waitFor(
      async () => {
        const state = await chatState();
        return state.error !== null && state.enabled ? state : null;
      },
      { timeout: 30_000, what: 'the chat to say why the question was not asked' },
    );
    assert.match(refused.error, /^Couldn't save: the disk is full \(/);
    assert.equal(refused.field, 'Plan my week');
    assert.doesNotMatch(refused.transcript, /Plan my week/);
    await app.screenshot('chat-disk-full.png');

    // A reminder on the full disk: the same words, and no path of the file system.
    const reminder = await app
      .invoke('set_reminder', {
        accountId,
        threadId: '18c0a1b2c3d4e501',
        wakeAtMs: Date.now() + 3_600_000,
        subject: 'Later',
      })
      .then(
        () => 'stored',
        (error) => error.message,
      );
    assert.match(reminder, /^Couldn't save: the disk is full \(/);
    assert.ok(!reminder.includes(scratch), `no path in ${reminder}`);

    makeRoom();
    await app.sendKeys(field, keys.enter);
    await waitFor(async () => (await chatState()).transcript.includes('Planned.'), {
      timeout: 30_000,
      what: 'the answer once the question is stored',
    });
    assert.equal((await chatState()).field, '');

    // What is stored after the program is ended and started again: the question, once.
    await app.terminate();
    await app.quit();
    app = await launch();
    const questions = [];
    for (const chat of await app.invoke('list_chat', { accountId }))
      for (const message of await app.invoke('list_message', { accountId, chatId: chat.id }))
        if (message.role === 'user') questions.push(message.content);
    assert.deepEqual(questions, ['Plan my week']);
  },
);

test(
  "a reply box's draft the full disk did not take is said in the box, kept, and saved once there is room",
  { skip: mountRefused ?? false },
  async () => {
    const storedReplies = () =>
      app.execute('return localStorage.getItem("tallowmere-inline-drafts");');
    const box = () =>
      app.execute(`return {
        body: document.querySelector('[aria-label=Reply] .ProseMirror')?.innerText.trim() ?? null,
        line: [...document.querySelectorAll('[aria-label=Reply] [role=status]')]
          .map((p) => p.textContent).find((t) => t.startsWith('Draft not saved')) ?? null,
      };`);
    await app.pressSidebar('Inbox');
    await openThread(app, '18c0a1b2c3d4e501', { html: false });
    await app.typeKeys('r');
    await waitFor(
      () =>
        app.execute('return document.activeElement?.getAttribute("aria-label") === "Reply text";'),
      { what: 'the reply editor' },
    );
    await app.typeText('Noon suits me');
    await waitFor(async () => (await storedReplies())?.includes('Noon suits me') ?? false, {
      what: 'the first save of the reply',
    });

    fillDisk();
    await app.typeText(', see you there');
    await waitFor(
      async () =>
        (await box()).line?.startsWith("Draft not saved. Couldn't save: the disk is full (") ??
        false,
      { timeout: 30_000, what: 'the reply box to say its draft is not saved' },
    );
    assert.equal((await box()).body, 'Noon suits me, see you there');

    makeRoom();
    await waitFor(async () => (await box()).line === null, {
      timeout: 30_000,
      what: 'the retried save of the reply to be taken and the line to go',
    });
    assert.ok((await storedReplies())?.includes('Noon suits me, see you there'));
  },
);
