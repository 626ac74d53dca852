// The update dialog on the built page in Chromium, behind the fake core and under the shell's
// content security policy: the palette's "Check for updates", the offer and its bar moving to
// "Restarting...", a failed check and its Retry, a failed download whose Retry starts a fresh bar, a
// failed restart, "up to date", and a check closed before it ends; screenshots of each state.
// The fake core's channel messages come one a tick on the page's own clock, stopped and moved by
// the test.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  expectClean,
  openContext,
  openPage,
  routeFavicons,
  screenshot,
  signedIn,
  useBrowserPage,
} from './browser.mjs';

const MiB = 1024 * 1024;
const tick = 1000;
const offer = { manifest: { version: '0.1.25', body: 'Fixes' } };

const env = useBrowserPage();

// The frame of a signed-in account with `updates` offered, on a clock the test moves when `clock`.
async function openFrame(updates, { clock = false } = {}) {
  const context = await openContext(env.browser, {
    setup: signedIn,
    setupArg: env.mail.origins,
    viewport: { width: 1200, height: 800 },
  });
  await routeFavicons(context, env.mail.fake.origin);
  const page = await openPage(context, env.server.origin, { clock });
  await page.getByRole('region', { name: 'Agent' }).waitFor();
  await setOffer(page, updates);
  return { context, page };
}

const setOffer = (page, updates) => page.evaluate((o) => window.__fake.update(o), updates);
const dialog = (page) => page.getByRole('dialog', { name: 'Update' });
const status = (page) => dialog(page).locator('[role=progressbar] + div');

// Ctrl+K, narrowed to the one entry, run with Enter.
async function checkFromPalette(page) {
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('Control+k');
  const input = page.getByRole('textbox', { name: 'Commands' });
  await input.fill('check for updates');
  await page.getByRole('option', { name: 'Check for updates' }).waitFor();
  await input.press('Enter');
  await dialog(page).waitFor();
}

// Stops the page's clock (installed, it runs on as real time does): from here only nextMessage()
// moves it. The margin covers the real time the two round trips take on a busy machine, as the
// clock cannot be stopped at a moment it has passed.
async function pauseClock(page) {
  const now = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(now + 1000);
}

// Moves the page's clock by one channel message. A click's install reaches the fake core only
// after the updater chunk's import has settled, tasks later than the click's return, so the clock
// moves once the message is waiting: moved before, it would pass with nothing due and stop short.
async function nextMessage(page) {
  const deadline = Date.now() + 10_000;
  while (!(await page.evaluate(() => window.__fake.channelWaiting()))) {
    assert.ok(Date.now() < deadline, 'no channel message was waiting');
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  await page.clock.runFor(tick);
}

// One channel message, then the status line it leads to.
async function step(page, text) {
  await nextMessage(page);
  await status(page).filter({ hasText: text }).waitFor();
}

async function waitForText(page, text) {
  await dialog(page).getByText(text, { exact: true }).waitFor();
}

describe('an offered update', () => {
  it('installs with a moving bar and asks for the restart; it cannot be closed meanwhile', async () => {
    const { context, page } = await openFrame(
      { ...offer, contentLength: 5 * MiB, chunks: [2 * MiB, 1 * MiB, 2 * MiB], tickMs: tick },
      { clock: true },
    );
    await checkFromPalette(page);
    await waitForText(page, 'Update available');
    await waitForText(page, 'Version 0.1.25 is ready to install.');
    await waitForText(page, 'Currently on v0.1.24');
    await screenshot(page, 'update-available.png');

    await pauseClock(page);
    await dialog(page).getByRole('button', { name: 'Install & restart' }).click();
    await step(page, 'Downloading... 0% (0 B / 5.0 MB)');
    await step(page, 'Downloading... 40% (2.0 MB / 5.0 MB)');
    assert.equal(await dialog(page).getByRole('progressbar').getAttribute('aria-valuenow'), '40');
    await screenshot(page, 'update-downloading.png');
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    await step(page, 'Downloading... 60% (3.0 MB / 5.0 MB)');
    await step(page, 'Downloading... 100% (5.0 MB / 5.0 MB)');
    await step(page, 'Restarting...');
    await screenshot(page, 'update-restarting.png');

    const calls = await page.evaluate(() => window.__fake.calls.map((c) => c.cmd));
    assert.deepEqual(
      calls.filter((cmd) => cmd.startsWith('plugin:updater|') || cmd === 'plugin:process|restart'),
      ['plugin:updater|check', 'plugin:updater|download_and_install', 'plugin:process|restart'],
    );
    await expectClean(page);
    await context.close();
  });

  it('a failed download shows its reason, and Retry starts the bar again at the next Started', async () => {
    const { context, page } = await openFrame(
      {
        ...offer,
        contentLength: 4 * MiB,
        chunks: [1 * MiB, 1 * MiB],
        failAt: 1,
        failWith: 'Update download failed: HTTP 503',
        tickMs: tick,
      },
      { clock: true },
    );
    await checkFromPalette(page);
    await pauseClock(page);
    await dialog(page).getByRole('button', { name: 'Install & restart' }).click();
    await step(page, 'Downloading... 0% (0 B / 4.0 MB)');
    await nextMessage(page);
    await waitForText(page, 'Update download failed: HTTP 503');
    await dialog(page).getByRole('button', { name: 'Close' }).waitFor();
    await screenshot(page, 'update-install-failed.png');

    await setOffer(page, { ...offer, contentLength: 2 * MiB, chunks: [2 * MiB], tickMs: tick });
    await dialog(page).getByRole('button', { name: 'Retry' }).click();
    await step(page, 'Downloading... 0% (0 B / 2.0 MB)');
    await step(page, 'Downloading... 100% (2.0 MB / 2.0 MB)');
    await step(page, 'Restarting...');
    await expectClean(page);
    await context.close();
  });

  it('a restart the shell refuses shows its reason, and Close closes', async () => {
    const refusal = 'The program cannot be started again: /opt/tallowmere/tallowmere is missing';
    const { context, page } = await openFrame({
      ...offer,
      contentLength: 1024,
      chunks: [1024],
      restartFails: refusal,
    });
    await checkFromPalette(page);
    await dialog(page).getByRole('button', { name: 'Install & restart' }).click();
    await waitForText(page, refusal);
    await dialog(page).getByRole('button', { name: 'Close' }).click();
    await dialog(page).waitFor({ state: 'detached' });
    await expectClean(page);
    await context.close();
  });
});

describe('the check', () => {
  it('a failed check shows its reason in red; Enter checks again', async () => {
    const { context, page } = await openFrame({ manifest: 'Update check failed: HTTP 500' });
    await checkFromPalette(page);
    await waitForText(page, 'Could not check for updates');
    const reason = dialog(page).getByRole('alert');
    assert.equal(await reason.textContent(), 'Update check failed: HTTP 500');
    const painted = await reason.evaluate((node) => {
      const style = getComputedStyle(node);
      return [style.color, style.fontSize];
    });
    assert.deepEqual(painted, ['rgb(239, 68, 68)', '12px']);
    await dialog(page).getByRole('button', { name: 'Retry' }).waitFor();
    await screenshot(page, 'update-check-failed.png');

    await setOffer(page, offer);
    await page.keyboard.press('Enter');
    await waitForText(page, 'Update available');
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
    await expectClean(page);
    await context.close();
  });

  it('nothing newer shows "up to date" with the running version; the veil closes it', async () => {
    const { context, page } = await openFrame({ manifest: null });
    await checkFromPalette(page);
    await waitForText(page, 'Tallowmere is up to date');
    await waitForText(page, 'Version 0.1.24');
    await screenshot(page, 'update-up-to-date.png');
    await page.mouse.click(5, 5);
    await dialog(page).waitFor({ state: 'detached' });
    await expectClean(page);
    await context.close();
  });

  it('a check whose dialog was closed does not open it again when it ends', async () => {
    const { context, page } = await openFrame(offer);
    await page.evaluate(() => {
      window.__heldCheck = window.__fake.hold('plugin:updater|check');
    });
    await checkFromPalette(page);
    await waitForText(page, 'Checking for updates...');
    await screenshot(page, 'update-checking.png');
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
    await page.evaluate(async () => {
      window.__heldCheck.release();
      // The answer and what the page does with it, a few ticks later.
      await new Promise((resolve) => setTimeout(resolve, 200));
    });
    assert.equal(await dialog(page).count(), 0);
    await expectClean(page);
    await context.close();
  });
});
