// The composer in the real window, on the shared mail stand-ins: a message written with the
// keyboard, with a recent contact picked from the suggestions, goes out on Ctrl+Enter as exactly
// the fields typed (read back from the raw message the fake Gmail received); and a program ended
// while a message is being written shows it again in the next composer.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { removeScratch, sleep, startApp, startMailFakes, waitFor } from './harness.mjs';

const elementKey = 'element-6066-11e4-a52e-4f735466cecf';
const keys = { enter: '\uE007', tab: '\uE004', control: '\uE009' };

let scratch;
let fakes;
let app;

const launch = () =>
  startApp({ env: fakes.environment, dataHome: path.join(scratch, 'data') }).then(
    async (started) => {
      await started.setWindowRect({ width: 1400, height: 900 });
      return started;
    },
  );

async function named(selector, name) {
  const found = await app.execute(
    `return [...document.querySelectorAll(arguments[0])].find(
       (e) => (e.getAttribute('aria-label') ?? e.textContent.trim()) === arguments[1]) ?? null;`,
    [selector, name],
  );
  return found ? found[elementKey] : null;
}

async function press(selector, name) {
  const element = await waitFor(() => named(selector, name), { what: `${selector} "${name}"` });
  await app.click(element);
}

// Each value is typed as one key press; an array is a chord (pressed in order, released after).
async function typeKeys(...values) {
  await app.performActions([
    {
      type: 'key',
      id: 'keyboard',
      actions: values.flatMap((value) => {
        const chord = Array.isArray(value) ? value : [...value];
        return [
          ...chord.map((key) => ({ type: 'keyDown', value: key })),
          ...chord.reverse().map((key) => ({ type: 'keyUp', value: key })),
        ];
      }),
    },
  ]);
  await app.releaseActions();
}

const typeText = (text) => typeKeys(...[...text]);
const activeLabel = () =>
  app.execute('return document.activeElement?.getAttribute("aria-label") ?? null;');

async function openComposer() {
  await press('button', 'Compose');
  await waitFor(async () => (await activeLabel()) === 'To', { what: 'the To field focused' });
}

const composerOpen = () => app.execute('return !!document.querySelector("[aria-label=Compose]");');

async function sentMessages() {
  const [token] = await fakes.google.tokens();
  return fakes.gmail.control('GET', '/_fake/sent', undefined, token);
}

const header = (message, name) =>
  message.headers.find((h) => h.name.toLowerCase() === name.toLowerCase())?.value;
const plainPart = (message) =>
  /Content-Type: text\/plain[^\n]*\n\r?\n([\s\S]*?)\r?\n--/.exec(message.body)?.[1];

before(async () => {
  scratch = await mkdtemp(path.join(tmpdir(), 'tallowmere-composer-'));
  fakes = await startMailFakes(scratch);
  await fakes.signInAs('me@example.com', 'Me Example');
  app = await launch();
  await press('button', 'Connect Gmail');
  await waitFor(() => named('.account-card', 'Account me@example.com'), {
    timeout: 30_000,
    what: 'the frame',
  });
});

after(async () => {
  await app?.quit();
  fakes?.stop();
  if (scratch) await removeScratch(scratch);
});

test('a message typed with the keyboard to a picked contact is sent as typed', async () => {
  // A recent contact whose name holds a comma: it must stay one recipient.
  await app.execute(`
    const contacts = JSON.parse(localStorage.getItem('tallowmere-contacts') ?? '[]');
    contacts.unshift({ email: 'j@x.com', name: 'Doe, John', lastUsed: Date.now() + 60000 });
    localStorage.setItem('tallowmere-contacts', JSON.stringify(contacts));`);
  await openComposer();
  await typeText('doe');
  await waitFor(() => named('[role=option]', 'Doe, John j@x.com'), { what: 'the suggestion' });
  await typeKeys(keys.enter, keys.tab, keys.tab);
  assert.equal(await activeLabel(), 'Subject');
  await typeText('Plans, for Friday');
  await app.click(await app.findElement('.ProseMirror'));
  await typeText('Hello John');
  await typeKeys([keys.control, keys.enter]);

  await waitFor(async () => !(await composerOpen()), { what: 'the composer to close' });
  const sent = await waitFor(async () => {
    const all = await sentMessages();
    return all.length > 0 && all;
  });
  await sleep(500);
  assert.equal((await sentMessages()).length, 1, 'one message, sent once');
  const [message] = sent;
  assert.equal(message.kind, 'send');
  assert.equal(header(message, 'To'), '"Doe, John" <j@x.com>, ');
  assert.equal(header(message, 'Subject'), 'Plans, for Friday');
  assert.equal(header(message, 'Cc'), undefined);
  assert.equal(plainPart(message), 'Hello John');
  assert.match(message.body, /<p>Hello John<\/p>/);
  assert.equal(await app.execute("return localStorage.getItem('tallowmere-compose-draft');"), null);
});

test('a program ended while a message is written shows it again in the next composer', async () => {
  await openComposer();
  await typeText('kim@y.z ');
  await typeKeys(keys.tab, keys.tab);
  await typeText('Unsent');
  await app.click(await app.findElement('.ProseMirror'));
  await typeText('Half a thought');
  // Past the autosave's pause, then the program is ended as a desktop session would.
  await sleep(1000);
  process.kill(await app.pid(), 'SIGTERM');
  await sleep(1000);
  await app.quit();

  app = await launch();
  await waitFor(() => named('button', 'Compose'), { timeout: 30_000, what: 'the frame again' });
  await openComposer();
  const shown = await app.execute(`return {
    chips: [...document.querySelectorAll('.recipient-chip')].map((c) => c.title),
    subject: document.querySelector('[aria-label=Subject]').value,
    body: document.querySelector('.ProseMirror').innerText.trim(),
  };`);
  assert.deepEqual(shown, { chips: ['kim@y.z'], subject: 'Unsent', body: 'Half a thought' });
  await app.screenshot('composer-restored.png');
});
