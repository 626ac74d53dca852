// Debian's Chromium driven by playwright-core for page-level checks of the built page, behind the
// fake core (ui/test/fakeCore.js). Every page records console errors and policy violations; a test
// ends with `expectClean(page)`.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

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

// A fresh context (its own storage) with the fake core installed before the page's scripts;
// `setup` runs in the page after the fake, before the page's scripts, on every load.
export async function openContext(
  browser,
  { setup, viewport = { width: 1200, height: 800 } } = {},
) {
  const context = await browser.newContext({ viewport });
  await context.addInitScript({ path: fakeCorePath });
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (event) =>
      window.__violations.push(`${event.violatedDirective}: ${event.blockedURI}`),
    );
  });
  if (setup) await context.addInitScript(setup);
  return context;
}

export async function openPage(context, origin) {
  const page = await context.newPage();
  page.consoleErrors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') page.consoleErrors.push(message.text());
  });
  page.on('pageerror', (error) => page.consoleErrors.push(error.message));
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
