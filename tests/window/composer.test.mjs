// The composer in the real window, on the shared mail stand-ins: a message written with the
// keyboard, with a recent contact picked from the suggestions, goes out on Ctrl+Enter as exactly
// the fields typed (read back from the raw message the fake Gmail received); a reply and a forward
// written under a thread go out with the headers that tie them to it (or, for the forward, with
// the files kept), each read without a defect by a strict MIME parser; a program ended while a
// message is being written shows it again in the next composer; Escape in a written composer
// raises "Save draft?", which stays until it is answered and whose Cancel gives the focus back to
// the field; Tab goes To, Subject, text (then the toolbar, whose Ctrl+Enter sends); a recipient that
// is no address is refused in its field with a word; and Ctrl+K in the editor opens its link
// input, not the command palette.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { keys, signedInApp, sleep, startApp, waitFor } from './harness.mjs';
import { openThread as openListedThread } from './reader_fakes.mjs';
import { assertStrictlyValid, header, plainPart, textPart } from './sent_mail.mjs';

const saveDraftDialog = '[role=dialog][aria-label="Save draft?"]';

let session;
let scratch;
let fakes;
let app;

const launch = () =>
  startApp({
    env: fakes.environment,
    dataHome: path.join(scratch, 'data'),
    size: { width: 1400, height: 900 },
  });

const activeLabel = () =>
  app.execute('return document.activeElement?.getAttribute("aria-label") ?? null;');

async function openComposer() {
  await app.press('button', 'Compose');
  await waitFor(async () => (await activeLabel()) === 'To', { what: 'the To field focused' });
}

const composerOpen = () => app.execute('return !!document.querySelector("[aria-label=Compose]");');

async function sentMessages() {
  const [token] = await fakes.google.tokens();
  return fakes.gmail.control('GET', '/_fake/sent', undefined, token);
}

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-composer-',
    account: { email: 'me@example.com', name: 'Me Example' },
    size: { width: 1400, height: 900 },
  });
  ({ app, fakes, scratch } = session);
  await waitFor(() => app.named('.account-card', 'Account me@example.com'), {
    timeout: 30_000,
    what: 'the frame',
  });
});

after(async () => {
  // A test may have started the program anew: that one is quit here, the first by stop().
  await app?.quit();
  await session?.stop();
});

test('a message typed with the keyboard to a picked contact is sent as typed', async () => {
  // A recent contact whose name holds a comma: it must stay one recipient.
  await app.execute(`
    const contacts = JSON.parse(localStorage.getItem('tallowmere-contacts') ?? '[]');
    contacts.unshift({ email: 'j@x.com', name: 'Doe, John', lastUsed: Date.now() + 60000 });
    localStorage.setItem('tallowmere-contacts', JSON.stringify(contacts));`);
  await openComposer();
  await app.typeText('doe');
  await waitFor(() => app.named('[role=option]', 'Doe, John j@x.com'), { what: 'the suggestion' });
  // To, Subject and the text follow each other by Tab: nothing typed lands on a button.
  await app.typeKeys(keys.enter, keys.tab);
  assert.equal(await activeLabel(), 'Subject');
  await app.typeText('Plans, for Friday');
  await app.typeKeys(keys.tab);
  assert.equal(await activeLabel(), 'Message');
  await app.typeText('Hello John');
  await app.typeKeys(keys.enter);
  await app.typeText('- menu');
  await app.typeKeys(keys.enter);
  await app.typeText('wine');
  await app.typeKeys([keys.control, keys.enter]);

  await waitFor(async () => !(await composerOpen()), { what: 'the composer to close' });
  const sent = await waitFor(async () => {
    const all = await sentMessages();
    return all.length > 0 && all;
  });
  await sleep(500);
  assert.equal((await sentMessages()).length, 1, 'one message, sent once');
  const [message] = sent;
  assert.equal(message.kind, 'send');
  assert.equal(header(message, 'To'), '"Doe, John" <j@x.com>');
  assert.equal(header(message, 'Subject'), 'Plans, for Friday');
  assert.equal(header(message, 'Cc'), undefined);
  assert.equal(plainPart(message), 'Hello John\n\n- menu\n- wine');
  assert.match(textPart(message, 'text/html'), /<p>Hello John<\/p><ul><li><p>menu<\/p><\/li>/);
  assertStrictlyValid(message);
  assert.equal(await app.execute("return localStorage.getItem('tallowmere-compose-draft');"), null);
});

test('a recipient that is no address is refused where it is typed, with a word', async () => {
  await openComposer();
  const field = () =>
    app.execute(`return {
      chips: document.querySelectorAll('.recipient-chip').length,
      typed: document.querySelector('[aria-label=To]').value,
      said: document.querySelector('.recipient-refused')?.textContent ?? null,
    };`);
  await app.typeText('foo');
  await app.typeKeys(keys.enter);
  assert.deepEqual(await field(), {
    chips: 0,
    typed: 'foo',
    said: '“foo” is not an email address',
  });
  assert.equal(await activeLabel(), 'To');
  const sentBefore = (await sentMessages()).length;
  await app.typeKeys([keys.control, keys.enter]);
  await waitFor(
    () =>
      app.execute(
        'return document.querySelector(".compose-error")?.textContent === "“foo” is not an email address";',
      ),
    { what: 'the send refused' },
  );
  await app.typeText('@y.z');
  await app.typeKeys(keys.enter);
  assert.deepEqual(await field(), { chips: 1, typed: '', said: null });
  assert.equal((await sentMessages()).length, sentBefore, 'nothing went to Gmail');
  await app.typeKeys(keys.escape);
  await waitFor(() => app.named('[role=dialog] button', 'Discard'), { what: '"Save draft?"' });
  await app.press('[role=dialog] button', 'Discard');
  await waitFor(async () => !(await composerOpen()), { what: 'the composer to close' });
});

async function openThread(threadId) {
  // The entry's text is followed by its unread count.
  await app.pressSidebar('Inbox');
  await openListedThread(app, threadId, { html: false });
}

async function backToList() {
  await app.typeKeys(keys.escape);
  await waitFor(() => app.execute('return document.querySelector(".thread-reader") === null;'), {
    what: 'the reader to close',
  });
}

// The one sent message that `matches`, once it is there.
async function sentWhere(matches) {
  const found = await waitFor(async () => {
    const all = (await sentMessages()).filter(matches);
    return all.length > 0 && all;
  });
  await sleep(500);
  assert.equal((await sentMessages()).filter(matches).length, 1, 'sent once');
  return found[0];
}

test('a reply typed under a thread is sent in it, tied to its last message', async () => {
  const threadId = '18c0a1b2c3d4e501';
  await openThread(threadId);
  await app.typeKeys('r');
  await waitFor(async () => (await activeLabel()) === 'Reply text', { what: 'the reply editor' });
  await app.typeText('See you at noon');
  await app.typeKeys([keys.control, keys.enter]);

  const reply = await sentWhere((m) => m.threadId === threadId);
  assert.equal(reply.kind, 'send');
  assert.equal(header(reply, 'To'), 'Alice Example <alice@example.org>');
  assert.equal(header(reply, 'Subject'), 'Re: Lunch on Friday?');
  assert.equal(header(reply, 'In-Reply-To'), `<${threadId}@mail.example.com>`);
  assert.equal(header(reply, 'References'), `<${threadId}@mail.example.com>`);
  assert.equal(plainPart(reply), 'See you at noon');
  assertStrictlyValid(reply);
  // The thread is read again, with the reply in it.
  await waitFor(
    () => app.execute('return document.querySelectorAll(".message-card").length === 2;'),
    {
      what: 'the thread with the reply',
    },
  );
  await backToList();
});

test('a forward goes out as a new message with the files still kept', async () => {
  await openThread('18c0a1b2c3d4e503');
  await app.typeKeys('f');
  await waitFor(async () => (await activeLabel()) === 'To', { what: 'the forward To field' });
  await app.typeText('kim@y.z');
  await app.press('button', 'Remove a"b.txt');
  await app.press('input', 'To');
  // From To to the text, on to the toolbar: its Ctrl+Enter sends, it turns nothing bold.
  await app.typeKeys(keys.tab);
  assert.equal(await activeLabel(), 'Forward text');
  await app.typeKeys(keys.tab);
  assert.equal(await activeLabel(), 'Bold (Ctrl+B)');
  await app.typeKeys([keys.control, keys.enter]);

  const forward = await sentWhere((m) => header(m, 'Subject') === 'Fwd: Files you asked for');
  assert.equal(forward.threadId, null);
  assert.equal(header(forward, 'To'), 'kim@y.z');
  assert.equal(header(forward, 'In-Reply-To'), undefined);
  assert.match(textPart(forward, 'text/html'), /---------- Forwarded message ----------/);
  assert.match(textPart(forward, 'text/html'), /From: Bob Builder &lt;bob@example\.net&gt;/);
  assert.match(
    plainPart(forward),
    /Forwarded message ----------\nFrom: Bob Builder <bob@example\.net>\n/,
  );
  assert.doesNotMatch(textPart(forward, 'text/html'), /<strong>/);
  assertStrictlyValid(forward);
  const files = [
    ...forward.body.matchAll(
      /filename(?:\*=UTF-8''([^\r;]*)|="([^"]*)")\r\n\r\n([A-Za-z0-9+/=\r\n]+?)\r\n\r\n/g,
    ),
  ].map(([, encoded, plain, data]) => ({
    name: encoded === undefined ? plain : decodeURIComponent(encoded),
    data: Buffer.from(data.replace(/\r\n/g, ''), 'base64').toString('latin1'),
  }));
  assert.deepEqual(files, [
    { name: 'résumé.pdf', data: '%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n' },
  ]);
  await waitFor(
    () => app.execute('return document.querySelector("[aria-label=Forward]") === null;'),
    {
      what: 'the forward box to close',
    },
  );
  await backToList();
});

const shown = (selector) =>
  app.execute('return document.querySelector(arguments[0]) !== null;', [selector]);
const storedDraft = () =>
  app.execute("return JSON.parse(localStorage.getItem('tallowmere-compose-draft'));");

// The prompt is raised by the key press's way through the composer; the same press reaching the
// prompt's own Escape would take it down again at once.
async function escapeAsks() {
  await app.typeKeys(keys.escape);
  await waitFor(() => shown(saveDraftDialog), { what: '"Save draft?"' });
  await sleep(600);
  assert.ok(await shown(saveDraftDialog), 'the prompt stays until it is answered');
  assert.ok(await composerOpen());
}

test('Escape in a written composer asks "Save draft?" and the prompt waits for an answer', async () => {
  await openComposer();
  await app.typeKeys(keys.tab);
  assert.equal(await activeLabel(), 'Subject');
  await app.typeText('Second thoughts');

  // From the subject field; Escape in the prompt is its Cancel, which gives the field back.
  await escapeAsks();
  await app.typeKeys(keys.escape);
  await waitFor(async () => !(await shown(saveDraftDialog)), { what: 'the prompt cancelled' });
  assert.ok(await composerOpen());
  await waitFor(async () => (await activeLabel()) === 'Subject', {
    what: 'the focus back in Subject',
  });
  await app.typeText('!');
  assert.equal(
    await app.execute('return document.querySelector("[aria-label=Subject]").value;'),
    'Second thoughts!',
  );

  // From the editor, then answered with Cancel (the next Escape asks again), then with Discard.
  await app.typeKeys(keys.tab);
  assert.equal(await activeLabel(), 'Message');
  await app.typeText('maybe');
  await escapeAsks();
  await app.press(`${saveDraftDialog} button`, 'Cancel');
  await waitFor(async () => !(await shown(saveDraftDialog)), { what: 'the prompt cancelled' });
  await waitFor(async () => (await activeLabel()) === 'Message', {
    what: 'the focus back in the text',
  });
  await escapeAsks();
  assert.equal((await storedDraft())?.subject, 'Second thoughts!');
  await app.press(`${saveDraftDialog} button`, 'Discard');
  await waitFor(async () => !(await composerOpen()), { what: 'the composer to close' });
  assert.equal(await storedDraft(), null);
});

test('Ctrl+K in the editor opens its link input, which links the selection', async () => {
  await openComposer();
  await app.click(await app.findElement('.ProseMirror'));
  await app.typeText('See the menu');
  await app.typeKeys([keys.control, 'a'], [keys.control, 'k']);
  await waitFor(async () => (await activeLabel()) === 'Link', { what: 'the link input focused' });
  assert.equal(await shown('[role=dialog][aria-label=Commands]'), false, 'no palette');
  await app.typeText('example.com/menu');
  await app.typeKeys(keys.enter);
  const body = await waitFor(
    () =>
      app.execute(
        'const a = document.querySelector(".ProseMirror a"); return a && { href: a.getAttribute("href"), text: document.querySelector(".ProseMirror").innerText.trim() };',
      ),
    { what: 'the link in the editor' },
  );
  assert.deepEqual(body, { href: 'https://example.com/menu', text: 'See the menu' });

  await app.typeKeys(keys.escape);
  await waitFor(() => shown(saveDraftDialog), { what: '"Save draft?"' });
  await app.press(`${saveDraftDialog} button`, 'Discard');
  await waitFor(async () => !(await composerOpen()), { what: 'the composer to close' });
});

test('a program ended while a message is written shows it again in the next composer', async () => {
  await openComposer();
  await app.typeText('kim@y.z ');
  await app.typeKeys(keys.tab);
  await app.typeText('Unsent');
  await app.typeKeys(keys.tab);
  await app.typeText('Half a thought');
  // Once the autosave has stored what is on screen, the program is ended as a desktop session would.
  await waitFor(
    async () => {
      const stored = JSON.parse(
        (await app.execute('return localStorage.getItem("tallowmere-compose-draft");')) ?? '{}',
      );
      return stored.subject === 'Unsent' && (stored.html ?? '').includes('Half a thought');
    },
    { timeout: 30_000, what: 'the draft stored' },
  );
  await app.terminate();
  await app.quit();

  app = await launch();
  await waitFor(() => app.named('button', 'Compose'), { timeout: 30_000, what: 'the frame again' });
  await openComposer();
  const shown = await app.execute(`return {
    chips: [...document.querySelectorAll('.recipient-chip')].map((c) => c.title),
    subject: document.querySelector('[aria-label=Subject]').value,
    body: document.querySelector('.ProseMirror').innerText.trim(),
  };`);
  assert.deepEqual(shown, { chips: ['kim@y.z'], subject: 'Unsent', body: 'Half a thought' });
  await app.screenshot('composer-restored.png');
});
