// Gmail and Google's token endpoint made to fail, in the real window on the mail stand-ins: a
// refused archive comes back with a notice naming the thread and a Retry that works; an archive or
// trash while Gmail is unreachable puts the row back in its place and the count; a 429 storm
// with Retry-After shows the quiet status line, the polls wait at least as long as Gmail asked, and
// the line goes once Gmail answers; a send whose connection resets says the message was not sent
// and is kept, and a send with To blank asks for a recipient with the focus in To; a token endpoint
// answering 500 shows that sign-in renewal is failing, without a refresh for every request; a
// sign-out in a copy on another data folder (the same keyring) is named on this one's sign-in screen.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { keys, signedInApp, startApp, waitFor } from './harness.mjs';

const email = 'trouble@example.com';
const pollMs = 500;

let session;
let fakes;
let app;
let token;

const gmail = (method, route, body) => fakes.gmail.control(method, route, body, token);
const rowIds = () =>
  app.execute(
    'return [...document.querySelectorAll(".thread-row")].map((r) => r.dataset.threadId);',
  );
const noticeTexts = () =>
  app.execute(
    'return [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.querySelector("[data-title]")?.textContent ?? t.textContent);',
  );
const troubleLine = () =>
  app.execute('return document.querySelector(".mail-list-trouble")?.textContent ?? null;');
const blur = () => app.execute('document.activeElement?.blur?.(); return true;');
const requests = async (pattern) =>
  (await gmail('GET', '/_fake/log')).filter((entry) => pattern.test(entry.path));

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-trouble-',
    async prepare({ fakes: mailFakes }) {
      fakes = mailFakes;
      ({ token } = await gmail('POST', '/_fake/mailbox', { email, threads: 6 }));
      // Tokens good for five seconds past the minute's margin: they are refreshed as the tests run.
      await fakes.google.control({ email, name: 'Trouble Tester', expires_in: '65' });
    },
    // An unclear send is looked for in Sent for 4 s here (three minutes in use).
    env: {
      TALLOWMERE_TEST_MAIL_POLL_MS: String(pollMs),
      TALLOWMERE_TEST_MAIL_SENT_CHECK_MS: '4000',
    },
    size: { width: 1400, height: 900 },
  });
  ({ app } = session);
  await app.pressSidebar('Inbox');
  await waitFor(async () => (await rowIds()).length === 6, { timeout: 30_000, what: '6 rows' });
});

after(() => session?.stop());

test('an archive Gmail refuses comes back with a notice naming it, and Retry archives it', async () => {
  const [first] = await rowIds();
  await gmail('POST', '/_fake/switches', { route: 'threads.modify', status: 500 });
  await blur();
  await app.typeKeys('e');
  const notice = await waitFor(
    async () => (await noticeTexts()).find((text) => text.startsWith("Couldn't archive")),
    { timeout: 30_000, what: 'the notice' },
  );
  assert.match(notice, /^Couldn't archive ".+": Gmail refused it \(HTTP 500\)$/);
  await waitFor(async () => (await rowIds()).includes(first), {
    timeout: 30_000,
    what: 'the row to come back',
  });
  // The row is back as the notice says so; the notice slides in from below the window, and a
  // click lands once it stands inside it.
  await waitFor(
    () =>
      app.execute(`const retry = [...document.querySelectorAll('[data-sonner-toast] button')]
        .find((b) => b.textContent.trim() === 'Retry');
      const box = retry?.getBoundingClientRect();
      const toast = retry && getComputedStyle(retry.closest('[data-sonner-toast]'));
      return !!box && box.top >= 0 && box.bottom <= innerHeight &&
        new DOMMatrix(toast.transform).m42 === 0 && toast.opacity === '1';`),
    { what: 'the notice in place' },
  );
  await app.press('button', 'Retry');
  await waitFor(async () => !(await rowIds()).includes(first), {
    timeout: 30_000,
    what: 'the retried archive',
  });
  // The row leaves at once; the retried request reaches Gmail after.
  const modifies = new RegExp(`/threads/${first}/modify$`);
  await waitFor(async () => (await requests(modifies)).length >= 2, {
    timeout: 30_000,
    what: 'the retried archive at Gmail',
  });
  assert.equal((await requests(modifies)).length, 2);
});

test('an archive or trash while Gmail is unreachable puts the row back in its place and the count', async () => {
  const inboxCount = () =>
    app.execute(`return [...document.querySelectorAll('nav[aria-label=Sidebar] .nav-item-main')]
      .find((b) => b.querySelector('.nav-item-label')?.textContent === 'Inbox')
      ?.querySelector('.nav-item-count')?.textContent ?? null;`);
  const rowsBefore = await rowIds();
  const countBefore = await waitFor(inboxCount, { what: 'the inbox count' });
  // Every request is cut off: no refresh can bring the row back, only the page itself.
  const routes = ['threads.modify', 'threads.trash', 'threads.list', 'labels.get', 'labels.list'];
  for (const route of [...routes, 'batch'])
    await gmail('POST', '/_fake/switches', { route, reset: true, times: 0 });
  await blur();
  await app.typeKeys('j');
  for (const [key, words] of [
    ['e', "Couldn't archive"],
    ['#', "Couldn't move"],
  ]) {
    await app.typeKeys(key);
    await waitFor(async () => (await noticeTexts()).some((text) => text.startsWith(words)), {
      timeout: 30_000,
      what: `the notice for ${key}`,
    });
    await waitFor(async () => JSON.stringify(await rowIds()) === JSON.stringify(rowsBefore), {
      timeout: 30_000,
      what: `the second row back in its place after ${key}`,
    });
    assert.equal(await inboxCount(), countBefore);
  }
  await gmail('DELETE', '/_fake/switches');
  await waitFor(async () => (await troubleLine()) === null, {
    timeout: 60_000,
    what: 'Gmail answering again',
  });
});

test('a 429 storm shows the status line, the polls honour Retry-After, and Gmail answering ends it', async () => {
  const retryAfterS = 3;
  for (const route of ['threads.list', 'labels.get', 'labels.list', 'batch'])
    await gmail('POST', '/_fake/switches', {
      route,
      status: 429,
      retryAfter: String(retryAfterS),
      times: 0,
    });
  await waitFor(
    async () => (await troubleLine()) === 'Gmail is refusing requests (429), retrying',
    { timeout: 30_000, what: 'the status line' },
  );
  // From here on every list asked for is refused.
  await gmail('DELETE', '/_fake/log');
  // Three polls refused while the storm lasts: none came sooner than Gmail asked.
  const lists = await waitFor(
    async () => {
      const found = await requests(/\/threads\?maxResults=/);
      return found.length >= 3 && found;
    },
    { timeout: 60_000, interval: 250, what: 'three refused polls' },
  );
  for (let i = 1; i < lists.length; i += 1)
    assert.ok(
      lists[i].at - lists[i - 1].at >= retryAfterS * 1000,
      `poll ${i} came ${lists[i].at - lists[i - 1].at} ms after the last`,
    );
  await gmail('DELETE', '/_fake/switches');
  await waitFor(async () => (await troubleLine()) === null, {
    timeout: 60_000,
    what: 'the line to go',
  });
});

test('a send whose connection resets says so and keeps the message; To blank asks for a recipient', async () => {
  await blur();
  await app.typeKeys('c');
  await waitFor(
    () => app.execute('return !!document.querySelector("input[placeholder=Subject]");'),
    {
      what: 'the composer',
    },
  );
  await app.click(await app.findElement('input[placeholder=Subject]'));
  await app.typeText('Kept subject');
  await app.typeKeys([keys.control, keys.enter]);
  await waitFor(
    () =>
      app.execute(
        'return document.querySelector(".compose-error")?.textContent === "Add at least one recipient" && document.activeElement?.placeholder === "To";',
      ),
    { what: 'the recipient request with the focus in To' },
  );
  await app.typeText('someone@example.com ');
  await gmail('POST', '/_fake/switches', { route: 'messages.send', reset: true });
  await app.press('button', 'Send');
  const composeNote = (kind) =>
    app.execute(`return document.querySelector(".compose-${kind}")?.textContent ?? null;`);
  // Gmail may have taken a message whose connection reset: Sent is looked in before it is unsent.
  await waitFor(
    async () =>
      (await composeNote('checking')) ===
      'Not confirmed yet: Gmail did not answer. Checking Sent for your message...',
    { timeout: 30_000, what: 'the check of Sent' },
  );
  await waitFor(
    async () =>
      (await composeNote('error')) === "Not sent: couldn't reach Gmail. Your message is kept.",
    { timeout: 30_000, what: 'the send failure' },
  );
  assert.equal(
    await app.execute('return document.querySelector("input[placeholder=Subject]")?.value;'),
    'Kept subject',
  );
  await app.press('.compose-header button', 'Discard');
  await app.press('.dialog-buttons button', 'Discard');
  await waitFor(async () => (await rowIds()).length > 0, { what: 'the list again' });
});

test("a token endpoint answering 500 says sign-in renewal is failing and isn't asked for every request", async () => {
  await waitFor(
    async () => {
      const log = await fakes.google.log();
      return log.some((entry) => entry.grant_type === 'refresh_token');
    },
    { timeout: 60_000, what: 'a refresh' },
  );
  await fakes.google.control({ token_status: 500, token_body: 'backend error' });
  await waitFor(
    async () => (await troubleLine()) === "Can't reach Gmail: sign-in renewal is failing, retrying",
    { timeout: 60_000, what: 'the renewal line' },
  );
  const refreshes = async () =>
    (await fakes.google.log()).filter(
      (entry) => entry.grant_type === 'refresh_token' && entry.status === 500,
    ).length;
  const before = await refreshes();
  // Polls every half second and their requests would each refresh; the wait after a failed
  // refresh (5 s, then longer) allows at most two more within 8 s.
  await new Promise((resolve) => setTimeout(resolve, 8_000));
  assert.ok((await refreshes()) - before <= 2, `${(await refreshes()) - before} refreshes`);
});

test('a sign-out in a copy on another data folder is named here as done in another window', async () => {
  // Google answers again; the account's tokens are the keyring's, which both copies read.
  await fakes.google.control({ email, name: 'Trouble Tester', expires_in: '65' });
  const other = await startApp({ env: fakes.environment });
  try {
    await waitFor(() => other.named('.account-card', `Account ${email}`), {
      timeout: 30_000,
      what: 'the account in the other copy',
    });
    assert.equal(await other.invoke('logout', { accountId: session.accountId }), null);
  } finally {
    await other.quit();
  }
  await waitFor(() => app.named('button', 'Connect Gmail'), {
    timeout: 60_000,
    what: 'the sign-in screen once a poll finds the account signed out',
  });
  assert.equal(
    await app.execute('return document.querySelector("[role=status]")?.textContent ?? null;'),
    `${email} was signed out in another window. Sign in again to use it here.`,
  );
});
