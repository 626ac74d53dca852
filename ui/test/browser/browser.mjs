// Debian's Chromium driven by playwright-core for page-level checks of the built page, behind the
// fake core (ui/test/fakeCore.js). A test file starts what it needs with `useBrowserPage()`. Every
// page records console errors and policy violations; a test ends with `expectClean(page)`.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startFakeGmail } from '../../../tests/fakes/fake_gmail.mjs';
import { startPageServer } from './server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const fakeCorePath = path.resolve(here, '../fakeCore.js');
export const artifactsDir =
  process.env.TALLOWMERE_UI_BROWSER_ARTIFACTS ?? path.resolve(here, '../../../build/ui-browser');

export function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
    ],
  });
}

// The page server, Chromium and a fake Gmail (`startMailFake`) of one test file: its `before`
// starts them into the object answered (`server`, `browser`, `mail`), its `after` closes them.
// `dist`, awaited in `before`, answers another build to serve than ui/dist.
export function useBrowserPage({ dist } = {}) {
  const started = {};
  before(async () => {
    started.server = await startPageServer(dist ? { dist: await dist() } : {});
    started.browser = await launchChromium();
    started.mail = await startMailFake();
  });
  after(async () => {
    await started.browser?.close();
    await started.server?.close();
    await started.mail?.close();
  });
  return started;
}

// A fresh context (its own storage) with the fake core installed before the page's scripts;
// `setup` runs in the page after the fake, before the page's scripts, on every load, with
// `setupArg` as its argument.
export async function openContext(
  browser,
  { setup, setupArg, viewport = { width: 1200, height: 800 } } = {},
) {
  const context = await browser.newContext({ viewport });
  await context.addInitScript({ path: fakeCorePath });
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (event) =>
      window.__violations.push(`${event.violatedDirective}: ${event.blockedURI}`),
    );
  });
  if (setup) await context.addInitScript(setup, setupArg);
  return context;
}

// A fake Gmail for the frame's mailbox, whose default mailbox answers the fake core's token of the
// account `accountId`, and the fake core's origins at it. Favicons asked of it get `favicon`
// (a tiny PNG unless a test routes them otherwise).
export async function startMailFake(accountId = 'a') {
  const fake = await startFakeGmail({ token: `fake-token-${accountId}` });
  const origins = { gmailApi: fake.origin, googleApi: fake.origin, favicon: fake.origin };
  return { fake, origins, close: () => fake.close() };
}

export const tinyPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

// Favicons from the fake: a PNG, or a 404 for the domains named.
export async function routeFavicons(context, origin, missing = []) {
  await context.route(`${origin}/s2/favicons**`, (route) => {
    const domain = new URL(route.request().url()).searchParams.get('domain');
    if (missing.includes(domain)) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ status: 200, contentType: 'image/png', body: tinyPng });
  });
}

// An openContext `setup`, run in the page: the fake core with one signed-in account, Ann Lee
// ("a"), whose mailbox is the fake Gmail at `origins` (startMailFake's).
export function signedIn(origins) {
  window.__fake.reset({
    accounts: [
      { id: 'a', provider: 'google', email: 'ann@example.com', name: 'Ann Lee', picture: '' },
    ],
    origins,
  });
}

// A new page of `context` that records its console errors, loaded from `origin`; with `clock`,
// on Playwright's clock from before the load, for the test to stop and move.
export async function openPage(context, origin, { clock = false } = {}) {
  const page = await context.newPage();
  page.consoleErrors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') page.consoleErrors.push(message.text());
  });
  page.on('pageerror', (error) => page.consoleErrors.push(error.message));
  if (clock) await page.clock.install();
  page.documentResponse = await page.goto(`${origin}/`);
  return page;
}

export async function expectClean(page) {
  assert.deepEqual(await page.evaluate(() => window.__violations), [], 'policy violations');
  assert.deepEqual(page.consoleErrors, [], 'console errors');
}

// The painted value of one theme property on <html>.
export function themeProperty(page, name) {
  return page.evaluate(
    (property) => getComputedStyle(document.documentElement).getPropertyValue(property).trim(),
    name,
  );
}

export async function screenshot(target, name) {
  await mkdir(artifactsDir, { recursive: true });
  await target.screenshot({ path: path.join(artifactsDir, name) });
}
