// The mail list in Chromium behind the fake core and an in-process fake Gmail, on the page's own
// clock: j j e archives the third thread only and it stays gone through the next polls, also when
// a poll's slow list answer still holds it; h with a typed "3 days" stores the reminder before
// Gmail archives; scrolling to the end asks for the next page. The fake's log of modify and trash
// calls is printed: only the ids acted on, each remind's modify after its set_reminder.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  expectClean,
  openContext,
  openPage,
  routeFavicons,
  signedIn,
  useBrowserPage,
} from './browser.mjs';

const env = useBrowserPage();

// The inbox shown, on a clock the test moves; `token` names another mailbox of the fake.
async function openInbox({ token } = {}) {
  const context = await openContext(env.browser, {
    setup: signedIn,
    setupArg: env.mail.origins,
    viewport: { width: 1400, height: 900 },
  });
  if (token) await context.addInitScript((t) => window.__fake.reply('get_access_token', t), token);
  await routeFavicons(context, env.mail.fake.origin);
  const page = await openPage(context, env.server.origin, { clock: true });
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
  return env.mail.fake.log.slice(from).flatMap((entry) => {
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
  // A poll whose list answer is on its way while the archive runs still holds the thread.
  const slowList = (ms) =>
    fetch(`${env.mail.fake.origin}/_fake/switches`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${env.mail.fake.token}` },
      body: JSON.stringify({ route: 'threads.list', times: 1, latencyMs: ms }),
    });

  for (const latencyMs of [0, 2000]) {
    it(`j j e archives the third thread only, and polls do not bring it back (list ${latencyMs} ms)`, async () => {
      const { context, page } = await openInbox();
      const ids = await rowIds(page);
      const from = env.mail.fake.log.length;
      await page.keyboard.press('j');
      await page.keyboard.press('j');
      if (latencyMs > 0) {
        await slowList(latencyMs);
        const lists = env.mail.fake.log.length;
        await page.clock.runFor(15_000);
        await waitUntil(
          async () => env.mail.fake.log.slice(lists).some((e) => e.path.includes('/threads?')),
          'the slow poll',
        );
      }
      await page.keyboard.press('e');
      await waitUntil(async () => changes(from).length === 1, 'the modify call');
      assert.deepEqual(changes(from), [['modify', ids[2], '{"removeLabelIds":["INBOX"]}']]);
      assert.ok(!(await rowIds(page)).includes(ids[2]));
      await new Promise((resolve) => setTimeout(resolve, latencyMs + 500));
      assert.ok(!(await rowIds(page)).includes(ids[2]), 'the slow answer did not bring it back');
      await page.clock.runFor(15_000);
      await page.clock.runFor(15_000);
      assert.ok(!(await rowIds(page)).includes(ids[2]));
      assert.equal(changes(from).length, 1);
      console.log(`fake log, j j e (list ${latencyMs} ms): ${JSON.stringify(changes(from))}`);
      await expectClean(page);
      await context.close();
    });
  }

  it('h with "3 days" stores the reminder before Gmail archives, then shows the toast', async () => {
    const { context, page } = await openInbox();
    const ids = await rowIds(page);
    const from = env.mail.fake.log.length;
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
    console.log(
      `fake log, h "3 days": set_reminder for ${stored.threadId}, then ${JSON.stringify(changes(from))}`,
    );
    await expectClean(page);
    await context.close();
  });

  it('scrolling to the end of the list asks for the next page with its token', async () => {
    const created = await fetch(`${env.mail.fake.origin}/_fake/mailbox`, {
      method: 'POST',
      body: JSON.stringify({ threads: 130 }),
    });
    const { token } = await created.json();
    const { context, page } = await openInbox({ token });
    await waitUntil(async () => (await rowIds(page)).length === 60, 'the first page');
    const lists = () =>
      env.mail.fake.log
        .filter(
          (e) => e.headers.authorization === `Bearer ${token}` && e.path.includes('/threads?'),
        )
        .map((e) => new URL(e.path, env.mail.fake.origin).searchParams.get('pageToken'));
    assert.deepEqual(lists(), [null]);
    await page.locator('.mail-list-rows').evaluate((list) => {
      list.scrollTop = list.scrollHeight;
    });
    await waitUntil(async () => (await rowIds(page)).length === 120, 'the second page');
    const [, second] = lists();
    assert.ok(second, 'the second list call carries a page token');
    const ids = await rowIds(page);
    assert.equal(new Set(ids).size, 120, 'no row twice');
    await expectClean(page);
    await context.close();
  });
});
