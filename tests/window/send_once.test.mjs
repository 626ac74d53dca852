// A send whose answer is lost after the fake Gmail stored the message, in the real window: the
// connection dropped, or no answer at all until the page's limit. The composer never says "Not
// sent", finds the message in Sent and closes as sent; when Sent cannot be searched either, it
// says Gmail did not confirm the send, and the retry finds the copy and sends no second one.
// A Sent search that lags: the send is "not confirmed" while Sent is looked in again, and found.
// SIGTERM one second into a send Gmail finishes later: started again, the composer looks in Sent
// first, says so, finds the copy and sends none.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { keys, signedInApp, sleep, startApp, waitFor } from './harness.mjs';
import { openThread } from './reader_fakes.mjs';
import { header } from './sent_mail.mjs';

const email = 'once@example.com';
const transferMs = 4_000;
// How long after an unclear send the page looks in Sent (three minutes in use).
const sentCheckMs = 10_000;
const size = { width: 1400, height: 900 };
const env = {
  TALLOWMERE_TEST_MAIL_TRANSFER_MS: String(transferMs),
  TALLOWMERE_TEST_MAIL_SENT_CHECK_MS: String(sentCheckMs),
};

let session;
let fakes;
let app;
let token;

const gmail = (method, route, body) => fakes.gmail.control(method, route, body, token);
const copiesOf = async (subject) =>
  (await gmail('GET', '/_fake/sent')).filter(
    (message) => message.kind === 'send' && header(message, 'Subject') === subject,
  );
const composerOpen = () => app.execute('return !!document.querySelector(".compose-view");');
const composerError = () =>
  app.execute(
    'return document.querySelector(".compose-view .compose-error[role=alert]")?.textContent ?? null;',
  );
// Every text the composer's error line (or another of its lines) shows from now on, however
// briefly.
const recordComposerWords = (line = '.compose-error[role=alert]') =>
  app.execute(
    `
    window.__composerWords = [];
    const note = () => {
      const text = document.querySelector('.compose-view ' + arguments[0])?.textContent;
      if (text && window.__composerWords.at(-1) !== text) window.__composerWords.push(text);
    };
    window.__composerWordsObserver?.disconnect();
    window.__composerWordsObserver = new MutationObserver(note);
    window.__composerWordsObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
    return true;`,
    [line],
  );
const composerWords = () => app.execute('return window.__composerWords;');
const composerStatus = () =>
  app.execute(
    'return document.querySelector(".compose-view .compose-checking")?.textContent ?? null;',
  );

async function writeMessage(subject) {
  await app.execute('document.activeElement?.blur?.(); return true;');
  await app.typeKeys('c');
  await waitFor(
    () => app.execute('return !!document.querySelector("input[placeholder=Subject]");'),
    {
      what: 'the composer',
    },
  );
  await app.typeText('someone@example.com ');
  await app.click(await app.findElement('input[placeholder=Subject]'));
  await app.typeText(subject);
}

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-send-once-',
    async prepare({ fakes: mailFakes }) {
      fakes = mailFakes;
      ({ token } = await gmail('POST', '/_fake/mailbox', { email, threads: 3 }));
      await fakes.google.control({ email, name: 'Once Tester' });
    },
    env,
    size,
  });
  ({ app } = session);
  await app.pressSidebar('Inbox');
  await waitFor(
    () => app.execute('return document.querySelectorAll(".thread-row").length === 3;'),
    { timeout: 30_000, what: '3 rows' },
  );
});

after(() => session?.stop());

// Sends with `send` while Gmail holds the request and finishes it 3 s later, ends the program
// with SIGTERM a second in, and starts it again on the same data.
async function quitMidSend(send) {
  await gmail('POST', '/_fake/switches', {
    route: 'messages.send',
    stall: true,
    afterWork: true,
    workDelayMs: 3_000,
  });
  await send();
  await sleep(1_000);
  await app.terminate();
  await app.quit();
  await gmail('DELETE', '/_fake/switches');
  app = await startApp({
    env: { ...fakes.environment, ...env },
    dataHome: path.join(session.scratch, 'data'),
    size,
  });
  session.app = app;
}

test('a send whose connection drops after Gmail stored it closes as sent, one copy', async () => {
  const subject = 'Dropped after storing';
  await writeMessage(subject);
  await recordComposerWords();
  await gmail('POST', '/_fake/switches', { route: 'messages.send', reset: true, afterWork: true });
  await app.press('button', 'Send');
  await waitFor(async () => !(await composerOpen()), {
    timeout: 30_000,
    what: 'the composer to close as sent',
  });
  assert.deepEqual(await composerWords(), []);
  assert.equal((await copiesOf(subject)).length, 1);
});

test('a send never answered, with Sent unreachable too, is not confirmed; the retry sends no second copy', async () => {
  const subject = 'Never answered';
  await writeMessage(subject);
  await recordComposerWords();
  await gmail('POST', '/_fake/switches', { route: 'messages.send', stall: true, afterWork: true });
  await gmail('POST', '/_fake/switches', { route: 'threads.list', reset: true, times: 0 });
  await app.press('button', 'Send');
  const words = await waitFor(composerError, {
    timeout: transferMs + 30_000,
    what: 'the words after the limit',
  });
  assert.match(words, /^Gmail did not confirm the send, and Sent could not be checked: /);
  assert.equal(
    await app.execute('return document.querySelector("input[placeholder=Subject]")?.value;'),
    subject,
  );
  assert.equal((await copiesOf(subject)).length, 1);

  await gmail('DELETE', '/_fake/switches');
  await app.press('button', 'Send');
  await waitFor(async () => !(await composerOpen()), {
    timeout: 30_000,
    what: 'the retry to find the copy and close as sent',
  });
  const said = await composerWords();
  assert.ok(!said.some((text) => text.startsWith('Not sent')), said.join(' | '));
  assert.equal((await copiesOf(subject)).length, 1);
  const sends = (await gmail('GET', '/_fake/log')).filter((entry) =>
    entry.path.endsWith('/messages/send'),
  );
  assert.equal(sends.length, 2, 'one send per test; the retry sent nothing');
});

test('a lagging Sent search: the send is not confirmed while Sent is looked in again, and one copy goes', async () => {
  const subject = 'Found late in Sent';
  await writeMessage(subject);
  await recordComposerWords();
  await gmail('DELETE', '/_fake/log');
  await gmail('POST', '/_fake/sentSearch', { lagMs: 5_000 });
  await gmail('POST', '/_fake/switches', { route: 'messages.send', reset: true, afterWork: true });
  try {
    await app.press('button', 'Send');
    const status = await waitFor(composerStatus, { what: 'the words while Sent is checked' });
    assert.match(status, /^Not confirmed yet: .*Checking Sent/);
    // The user sends again meanwhile: nothing more goes.
    await app.typeKeys([keys.control, keys.enter]);
    await waitFor(async () => !(await composerOpen()), {
      timeout: sentCheckMs + 30_000,
      what: 'the composer to close once Sent lists the message',
    });
  } finally {
    await gmail('POST', '/_fake/sentSearch', { lagMs: 0 });
  }
  assert.deepEqual(await composerWords(), []);
  assert.equal((await copiesOf(subject)).length, 1);
  const log = await gmail('GET', '/_fake/log');
  assert.equal(log.filter((entry) => entry.path.endsWith('/messages/send')).length, 1);
  assert.ok(log.filter((entry) => /rfc822msgid/.test(entry.path)).length > 1, 'looked again');
});

test('SIGTERM a second into a send Gmail finishes later: started again, the composer finds it in Sent and sends no second copy', async () => {
  const subject = 'Finished after the quit';
  await writeMessage(subject);
  await quitMidSend(() => app.press('button', 'Send'));
  await waitFor(() => app.named('button', 'Compose'), { timeout: 30_000, what: 'the frame again' });
  // What the close left stored: the message, its one Message-ID, and a send that may have gone.
  const stored = JSON.parse(
    await app.execute('return localStorage.getItem("tallowmere-compose-draft");'),
  );
  assert.equal(stored.subject, subject);
  assert.match(stored.messageId, /^[0-9a-f]{32}@example\.com$/);
  assert.equal(typeof stored.unconfirmedSince, 'number');
  await recordComposerWords('.compose-checking');
  await app.press('button', 'Compose');
  await waitFor(composerOpen, { what: 'the composer' });
  await waitFor(async () => !(await composerOpen()), {
    timeout: sentCheckMs + 30_000,
    what: 'the composer to close as sent',
  });
  assert.deepEqual(await composerWords(), [
    'An earlier send of this message may have gone through. Checking Sent first...',
  ]);
  assert.equal((await copiesOf(subject)).length, 1);
  assert.equal(
    await app.execute('return localStorage.getItem("tallowmere-compose-draft");'),
    null,
    'the draft is gone',
  );
});

test('a reply box left with a send that may have gone through, the program quit: opened again, it finds the reply in Sent and sends none', async () => {
  await app.pressSidebar('Inbox');
  const threadId = await waitFor(
    () => app.execute('return document.querySelector(".thread-row")?.dataset.threadId ?? null;'),
    { what: 'a listed thread' },
  );
  await openThread(app, threadId, { html: false });
  await app.typeKeys('r');
  await waitFor(
    () =>
      app.execute('return document.activeElement?.getAttribute("aria-label") === "Reply text";'),
    { what: 'the reply editor' },
  );
  await app.typeText('Replied once only');
  await quitMidSend(() => app.typeKeys([keys.control, keys.enter]));
  await app.pressSidebar('Inbox');
  const stored = JSON.parse(
    await app.execute('return localStorage.getItem("tallowmere-inline-drafts");'),
  );
  const [draft] = Object.values(stored);
  assert.match(draft.html, /Replied once only/);
  assert.match(draft.messageId, /^[0-9a-f]{32}@example\.com$/);
  assert.equal(typeof draft.unconfirmedSince, 'number');

  await openThread(app, threadId, { html: false });
  await app.execute(`
    window.__boxWords = [];
    new MutationObserver(() => {
      const text = document.querySelector('.inline-box-status')?.textContent;
      if (text && window.__boxWords.at(-1) !== text) window.__boxWords.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    return true;`);
  await app.typeKeys('r');
  await waitFor(() => app.execute('return window.__boxWords.length > 0;'), {
    what: 'the box to say it looks in Sent',
  });
  await waitFor(() => app.execute('return document.querySelector(".inline-box") === null;'), {
    timeout: sentCheckMs + 30_000,
    what: 'the box to close as sent',
  });
  assert.deepEqual(await app.execute('return window.__boxWords;'), [
    'An earlier send of this message may have gone through. Checking Sent first...',
  ]);
  const replies = (await gmail('GET', '/_fake/sent')).filter(
    (message) => message.kind === 'send' && message.threadId === threadId,
  );
  assert.equal(replies.length, 1);
  assert.equal(await app.execute('return localStorage.getItem("tallowmere-inline-drafts");'), null);
});
