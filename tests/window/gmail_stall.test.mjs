// Gmail that takes a request and never answers, or answers with a page that is not Gmail's, in the
// real window on the mail stand-in: a held list ends at the request's limit, the quiet line says
// Gmail can't be reached, the polls go on and new mail arrives once Gmail answers again; a thread
// answered with an HTML page is said in the reader, and its Retry opens it.
//
// Needs a session bus with an unlocked keyring (run-window.sh). Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { keys, signedInApp, waitFor } from './harness.mjs';

const email = 'stall@example.com';
const pollMs = 500;
// Long enough that no answer of the stand-in on a busy machine comes near it.
const requestMs = 5_000;

let session;
let fakes;
let app;
let token;

const gmail = (method, route, body) => fakes.gmail.control(method, route, body, token);
const api = '/gmail/v1/users/me';
const rowIds = () =>
  app.execute(
    'return [...document.querySelectorAll(".thread-row")].map((r) => r.dataset.threadId);',
  );
const troubleLine = () =>
  app.execute('return document.querySelector(".mail-list-trouble")?.textContent ?? null;');
const lists = async () =>
  (await gmail('GET', '/_fake/log')).filter((entry) =>
    entry.path.startsWith(`${api}/threads?maxResults=`),
  );
const blur = () => app.execute('document.activeElement?.blur?.(); return true;');

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-stall-',
    async prepare({ fakes: mailFakes }) {
      fakes = mailFakes;
      ({ token } = await gmail('POST', '/_fake/mailbox', { email, threads: 6 }));
      await fakes.google.control({ email, name: 'Stall Tester' });
    },
    env: {
      TALLOWMERE_TEST_MAIL_POLL_MS: String(pollMs),
      TALLOWMERE_TEST_MAIL_REQUEST_MS: String(requestMs),
    },
    size: { width: 1400, height: 900 },
  });
  ({ app } = session);
  await app.pressSidebar('Inbox');
  await waitFor(async () => (await rowIds()).length === 6, { timeout: 30_000, what: '6 rows' });
});

after(() => session?.stop());

test('a list Gmail holds for ever ends at its limit, the polls go on, and new mail arrives', async () => {
  // The next two lists are held: the first ends at the limit, the second holds while the line shows.
  await gmail('POST', '/_fake/switches', { route: 'threads.list', stall: true, times: 2 });
  await gmail('DELETE', '/_fake/log');
  await waitFor(async () => (await troubleLine()) === "Can't reach Gmail, retrying", {
    timeout: 60_000,
    what: 'the line saying Gmail cannot be reached',
  });
  // Mail that came while Gmail held the lists: a message sent to the inbox.
  const raw = Buffer.from(
    'To: stall@example.com\r\nSubject: Arrived after the stall\r\n\r\nhello',
  ).toString('base64url');
  const sent = await gmail('POST', `${api}/messages/send`, { raw });
  await gmail('POST', `${api}/threads/${sent.threadId}/modify`, {
    addLabelIds: ['INBOX', 'UNREAD'],
  });
  await waitFor(async () => (await rowIds()).includes(sent.threadId), {
    timeout: 60_000,
    what: 'the new mail in the list',
  });
  assert.equal(await troubleLine(), null);
  // The polls keep their pace again: more lists come, each answered.
  const answered = (await lists()).length;
  await waitFor(async () => (await lists()).length >= answered + 3, {
    timeout: 30_000,
    what: 'three more polls',
  });
});

test('a thread answered with an HTML page is said in the reader, and Retry opens it', async () => {
  await gmail('POST', '/_fake/switches', {
    route: 'threads.get',
    status: 200,
    body: '<!DOCTYPE html><title>Sign in</title>',
    times: 0,
  });
  await blur();
  await app.typeKeys('j');
  await app.typeKeys(keys.enter);
  const said = await waitFor(
    () =>
      app.execute(
        'return document.querySelector(".thread-reader [role=alert]")?.textContent ?? null;',
      ),
    { timeout: 60_000, what: 'the reader saying why' },
  );
  assert.equal(said, "Can't reach Gmail (its answer could not be read).");
  await gmail('DELETE', '/_fake/switches');
  await app.press('.thread-reader button', 'Retry');
  const subject = await waitFor(
    () =>
      app.execute('return document.querySelector(".thread-reader-subject")?.textContent ?? null;'),
    { timeout: 60_000, what: 'the thread' },
  );
  assert.match(subject, /^Generated thread \d+/);
});
