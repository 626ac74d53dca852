// Gmail refusing the access token in use (401) though it is far from its expiry, in the real
// window: the page asks the core for a renewed one, which refreshes once at the fake Google, and
// the request goes again with the new token; nothing is said. A send so refused is sent once.
// Gmail refusing every token, the renewed one too, is told in plain words with the way on, costs
// Google at most one renewal, and the words go by themselves once Gmail accepts again.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { signedInApp, waitFor } from './harness.mjs';
import { header } from './sent_mail.mjs';

const email = 'refused@example.com';
const pollMs = 500;

let session;
let fakes;
let app;
let token;

const gmail = (method, route, body) => fakes.gmail.control(method, route, body, token);
const refreshes = async () =>
  (await fakes.google.log()).filter((entry) => entry.grant_type === 'refresh_token').length;
const bearerOf = (entry) => entry.headers.authorization?.replace(/^Bearer /, '');
const troubleLine = () =>
  app.execute('return document.querySelector(".mail-list-trouble")?.textContent ?? null;');

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-token-refused-',
    async prepare({ fakes: mailFakes }) {
      fakes = mailFakes;
      ({ token } = await gmail('POST', '/_fake/mailbox', { email, threads: 3 }));
      await fakes.google.control({ email, name: 'Refused Tester' });
    },
    // The core's own bound (a token refreshed lately comes back as it is) is its unit tests'; here
    // every refusal of an older token renews, and what holds the renewals back is the page's pause.
    env: { TALLOWMERE_TEST_MAIL_POLL_MS: String(pollMs), TALLOWMERE_TEST_REFUSED_RENEWAL_MS: '0' },
    size: { width: 1400, height: 900 },
  });
  ({ app } = session);
  await app.pressSidebar('Inbox');
  await waitFor(
    () => app.execute('return document.querySelectorAll(".thread-row").length === 3;'),
    { timeout: 30_000, what: '3 rows' },
  );
});

after(() => session?.stop());

test('a list refused with 401 renews the token once and is asked again with the new one', async () => {
  const before = await refreshes();
  await gmail('DELETE', '/_fake/log');
  await gmail('POST', '/_fake/switches', { route: 'threads.list', status: 401 });
  const lists = async () =>
    (await gmail('GET', '/_fake/log')).filter((entry) =>
      entry.path.includes('/threads?maxResults='),
    );
  const [refused] = await waitFor(
    async () => {
      const found = await lists();
      return found.length > 0 && found;
    },
    { timeout: 30_000, what: 'a list' },
  );
  const refusedBearer = bearerOf(refused);
  // The renewed token's first list, and two polls after it.
  const renewed = await waitFor(
    async () => {
      const found = await lists();
      const first = found.findIndex((entry) => bearerOf(entry) !== refusedBearer);
      return first !== -1 && found.length >= first + 3 && { found, first };
    },
    { timeout: 30_000, what: 'the retried list and two polls after' },
  );
  const newBearer = bearerOf(renewed.found[renewed.first]);
  assert.ok(renewed.found.slice(renewed.first).every((entry) => bearerOf(entry) === newBearer));
  assert.equal((await refreshes()) - before, 1);
  assert.equal(await troubleLine(), null);
});

test('a send refused with 401 is renewed and sent once, nothing said', async () => {
  const before = await refreshes();
  const subject = 'Sent after a renewal';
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
  await gmail('POST', '/_fake/switches', { route: 'messages.send', status: 401 });
  await app.press('button', 'Send');
  await waitFor(
    async () => !(await app.execute('return !!document.querySelector(".compose-view");')),
    { timeout: 30_000, what: 'the composer to close as sent' },
  );
  const copies = (await gmail('GET', '/_fake/sent')).filter(
    (message) => message.kind === 'send' && header(message, 'Subject') === subject,
  );
  assert.equal(copies.length, 1);
  assert.equal((await refreshes()) - before, 1);
});

test('Gmail refusing even the renewed token is told, renewed at most once, and recovers by itself', async () => {
  const before = await refreshes();
  await gmail('DELETE', '/_fake/log');
  // Every route, as Gmail refusing a sign-in refuses everything (any answer but a refusal would
  // rightly end the page's pause).
  const routes =
    'threads.list threads.get threads.modify threads.trash messages.get messages.send ' +
    'attachments.get labels.list labels.get labels.patch labels.delete drafts.create drafts.list ' +
    'drafts.get drafts.update drafts.delete drafts.send batch userinfo';
  for (const route of routes.split(' '))
    await gmail('POST', '/_fake/switches', { route, status: 401, times: 0 });
  const told = await waitFor(
    async () => {
      const line = await troubleLine();
      return line?.startsWith("Gmail is refusing this account's sign-in") && line;
    },
    { timeout: 30_000, what: 'the words that Gmail refuses the sign-in' },
  );
  assert.match(told, /sign in again with Add account/);
  // Two polls more, refused without a renewal.
  const refusedLists = async () =>
    (await gmail('GET', '/_fake/log')).filter((entry) =>
      entry.path.includes('/threads?maxResults='),
    ).length;
  const seen = await refusedLists();
  await waitFor(async () => (await refusedLists()) >= seen + 2, {
    timeout: 30_000,
    what: 'two more refused polls',
  });
  assert.equal((await refreshes()) - before, 1);

  await gmail('DELETE', '/_fake/switches');
  await waitFor(async () => (await troubleLine()) === null, {
    timeout: 60_000,
    what: 'the words to go once Gmail accepts again',
  });
});
