// The built page in Chromium behind the fake core: boot and theme, the system scheme, the hint
// rail's layout and the served policy.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  expectClean,
  openContext,
  openPage,
  screenshot,
  themeProperty,
  signedIn,
  useBrowserPage,
} from './browser.mjs';

const dark = '#13120a';
const light = '#f7f7f4';

const env = useBrowserPage();

// One signed-in account in the fake core, so the frame with its settings view is shown; its
// mailbox is the fake Gmail's.
const asAnn = () => ({ setup: signedIn, setupArg: env.mail.origins });

async function openSettings(page) {
  await page.locator('.account-card').click();
  await page.getByRole('menuitem', { name: 'Settings' }).click();
  await page.getByRole('heading', { name: 'Account' }).waitFor();
}

describe('boot', () => {
  it('shows nothing of an account until the core answers, then the dark sign-in screen', async () => {
    const context = await openContext(env.browser, {
      setup: () => {
        window.__held = window.__fake.hold('get_active_account');
      },
    });
    const page = await openPage(context, env.server.origin);
    await page.waitForFunction(() =>
      window.__fake.calls.some((c) => c.cmd === 'get_active_account'),
    );
    // Nothing of an account yet: an empty root, or, once the answer is a moment late (a busy
    // machine), only the notice that the keyring is awaited.
    const shown = await page.evaluate(() =>
      [...document.getElementById('root').children].map((child) => child.textContent),
    );
    assert.ok(
      shown.length === 0 || (shown.length === 1 && shown[0] === 'Waiting for the keyring…'),
      `the root shows ${JSON.stringify(shown)}`,
    );
    assert.equal(await themeProperty(page, '--bg'), dark);
    await page.evaluate(() => window.__held.release());
    await page.getByRole('button', { name: 'Connect Gmail' }).waitFor();
    assert.equal(await themeProperty(page, '--bg'), dark);
    await screenshot(page, 'sign-in-dark.png');
    await expectClean(page);
    await context.close();
  });

  it('shows the sign-in screen light when light is stored', async () => {
    const context = await openContext(env.browser, {
      setup: () => localStorage.setItem('inbox-settings', '{"theme":"light"}'),
    });
    const page = await openPage(context, env.server.origin);
    await page.getByRole('button', { name: 'Connect Gmail' }).waitFor();
    assert.equal(await themeProperty(page, '--bg'), light);
    assert.equal(
      await page.evaluate(() => getComputedStyle(document.body).backgroundColor),
      'rgb(247, 247, 244)',
    );
    await screenshot(page, 'sign-in-light.png');
    await expectClean(page);
    await context.close();
  });
});

describe('theme', () => {
  it('follows the system scheme while "System" is chosen, and survives a reload', async () => {
    const context = await openContext(env.browser, { ...asAnn() });
    const page = await openPage(context, env.server.origin);
    await page.emulateMedia({ colorScheme: 'dark' });
    await openSettings(page);
    await page.getByRole('button', { name: 'System' }).click();
    assert.equal(await themeProperty(page, '--bg'), dark);
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(
      (want) => getComputedStyle(document.documentElement).getPropertyValue('--bg').trim() === want,
      light,
    );
    await screenshot(page, 'settings-system-light.png');

    await page.reload();
    await page.locator('.account-card').waitFor();
    assert.equal(await themeProperty(page, '--bg'), light);
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(
      (want) => getComputedStyle(document.documentElement).getPropertyValue('--bg').trim() === want,
      dark,
    );

    await openSettings(page);
    await page.getByRole('button', { name: 'Dark' }).click();
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForTimeout(100);
    assert.equal(await themeProperty(page, '--bg'), dark);
    await page.reload();
    await page.locator('.account-card').waitFor();
    assert.equal(await themeProperty(page, '--bg'), dark);
    assert.equal(
      await page.evaluate(() => localStorage.getItem('inbox-settings')),
      '{"theme":"dark","messageOrder":"newest"}',
    );
    await expectClean(page);
    await context.close();
  });
});

describe('hint rail', () => {
  it('keeps the mail list rail on one line at 800 px, leaving out whole hints from the end', async () => {
    const context = await openContext(env.browser, {
      ...asAnn(),
      viewport: { width: 800, height: 600 },
    });
    const page = await openPage(context, env.server.origin);
    await page
      .getByRole('navigation', { name: 'Sidebar' })
      .getByRole('button', { name: 'Inbox' })
      .click();
    const rail = page.locator('.shortcut-rail');
    await rail.waitFor();
    const box = await rail.evaluate((element) => {
      const entries = [...element.querySelectorAll('.shortcut-rail-entry')];
      return {
        end:
          element.getBoundingClientRect().right -
          parseFloat(getComputedStyle(element).paddingRight),
        shown: entries.map((entry) => getComputedStyle(entry).visibility !== 'hidden'),
        rights: entries.map((entry) => entry.getBoundingClientRect().right),
        scrollBarHeight: element.offsetHeight - element.clientHeight - 1,
        chipTops: new Set(entries.map((entry) => entry.getBoundingClientRect().top)).size,
      };
    });
    const count = box.shown.filter(Boolean).length;
    assert.equal(box.shown.length, 11);
    assert.ok(count > 0 && count < 11, `${count} of 11 hints shown`);
    assert.deepEqual(
      box.shown,
      box.shown.map((_, i) => i < count),
      'left out from the end',
    );
    assert.ok(
      box.rights.slice(0, count).every((right) => right <= box.end + 0.5),
      'no chip cut',
    );
    assert.ok(box.rights[count] > box.end + 0.5, 'the first one left out does not fit');
    assert.equal(box.scrollBarHeight, 0, 'no scroll bar takes room');
    assert.equal(box.chipTops, 1, 'every chip on one line');
    await screenshot(rail, 'rail-dark.png');

    await openSettings(page);
    await page.getByRole('button', { name: 'Light' }).click();
    await page.getByRole('button', { name: 'Back' }).click();
    await screenshot(page.locator('.shortcut-rail'), 'rail-light.png');
    const chipColour = await page
      .locator('.shortcut-rail kbd')
      .first()
      .evaluate((chip) => getComputedStyle(chip).color);
    assert.equal(chipColour, 'rgba(0, 0, 0, 0.4)');
    await expectClean(page);
    await context.close();
  });
});

describe('policy', () => {
  it("serves style-src exactly 'self' 'unsafe-inline' and the page breaks nothing of it", async () => {
    const context = await openContext(env.browser, { ...asAnn() });
    const page = await openPage(context, env.server.origin);
    const policy = page.documentResponse.headers()['content-security-policy'];
    assert.equal(policy, env.server.policy);
    const styleSrc = policy
      .split(';')
      .map((directive) => directive.trim())
      .find((directive) => directive.startsWith('style-src '));
    assert.equal(styleSrc, "style-src 'self' 'unsafe-inline'");
    await openSettings(page);
    await screenshot(page, 'settings-dark.png');
    await page.getByRole('button', { name: 'Keyboard shortcuts' }).click();
    await page.getByRole('heading', { name: 'Keyboard shortcuts' }).waitFor();
    await expectClean(page);
    await context.close();
  });
});
