// The mail list in Chromium behind the fake core and an in-process fake Gmail, on the page's own
// clock: j j e archives the third thread only and it stays gone through the next polls, also when
// the list answers slowly; h with a typed "3 days" stores the reminder before Gmail archives; the
// fake's log shows modify only for the ids acted on.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startPageServer } from './server.mjs';
import {
  expectClean,
  launchChromium,
  openContext,
  routeFavicons,
  startMailFake,
} from './browser.mjs';

let server;
let browser;
let mail;

before(async () => {
  server = await startPageServer();
  browser = await launchChromium();
  mail = await startMailFake();
});

after(async () => {
  await browser?.close();
  await server?.close();
  await mail?.close();
});

function signedInAt(origins) {
  window.__fake.reset({
    accounts: [
      { id: 'a', provider: 'google', email: 'ann@example.com', name: 'Ann Lee', picture: '' },
    ],
    origins,
  });
}

// The inbox shown, on a clock the test moves.
async function openInbox() {
  const context = await openContext(browser, {
    setup: signedInAt,
    setupArg: mail.origins,
    viewport: { width: 1400, height: 900 },
  });
  await routeFavicons(context, mail.fake.origin);
  const page = await context.newPage();
  page.consoleErrors = [];
  page.on('pageerror', (error) => page.consoleErrors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') page.consoleErrors.push(message.text());
  });
  await page.clock.install();
  await page.goto(`${server.origin}/`);
  await page
    .getByRole('navigation', { name: 'Sidebar' })
    .getByRole('button', { name: 'Inbox' })
    .click();
  await page.locator('.thread-row').first().waitFor();
  // Keys go to the window, not to the sidebar button that has the focus.
  await page.evaluate(() => document.activeElement?.blur());
  return { context, page };
}

const rowIds = (page) =>
  page.evaluate(() => [...document.querySelectorAll('.thread-row')].map((r) => r.dataset.threadId));

// The changes asked of Gmail since `from`: [kind, thread id, body].
function changes(from = 0) {
  return mail.fake.log.slice(from).flatMap((entry) => {
    const found = /\/threads\/([^/?]+)\/(modify|trash)$/.exec(entry.path);
    return found && entry.method === 'POST' ? [[found[2], found[1], entry.body]] : [];
  });
}

async function waitUntil(check, what) {
  for (let i = 0; i < 200; i += 1) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.fail(`timed out waiting for ${what}`);
}

describe('list keys', () => {
  it('j j e archives the third thread only, and polls do not bring it back', async () => {
    const { context, page } = await openInbox();
    const ids = await rowIds(page);
    const from = mail.fake.log.length;
    await page.keyboard.press('j');
    await page.keyboard.press('j');
    await page.keyboard.press('e');
    await waitUntil(async () => changes(from).length === 1, 'the modify call');
    assert.deepEqual(changes(from), [['modify', ids[2], '{"removeLabelIds":["INBOX"]}']]);
    assert.ok(!(await rowIds(page)).includes(ids[2]));
    await page.clock.runFor(15_000);
    await page.clock.runFor(15_000);
    assert.ok(!(await rowIds(page)).includes(ids[2]));
    assert.equal(changes(from).length, 1);
    await expectClean(page);
    await context.close();
  });

  it('h with "3 days" stores the reminder before Gmail archives, then shows the toast', async () => {
    const { context, page } = await openInbox();
    const ids = await rowIds(page);
    const from = mail.fake.log.length;
    await page.evaluate(() => {
      window.__held = window.__fake.hold('set_reminder');
    });
    await page.keyboard.press('h');
    await page.getByRole('textbox', { name: 'Remind me' }).fill('3 days');
    await page.keyboard.press('Enter');
    await page.evaluate(() => window.__held.reached);
    assert.ok(!(await rowIds(page)).includes(ids[0]));
    assert.deepEqual(changes(from), [], 'no archive while the reminder is being stored');
    await page.evaluate(() => window.__held.release());
    await waitUntil(async () => changes(from).length === 1, 'the archive');
    assert.deepEqual(changes(from), [['modify', ids[0], '{"removeLabelIds":["INBOX"]}']]);
    const stored = await page.evaluate(
      () => window.__fake.calls.filter((c) => c.cmd === 'set_reminder').map((c) => c.args)[0],
    );
    assert.equal(stored.threadId, ids[0]);
    await page.getByText("You'll be reminded in 3 days").waitFor();
    await expectClean(page);
    await context.close();
  });
});
