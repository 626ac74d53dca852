// The composer and its editor in Chromium, on a page of their own built for this test and served
// under the shell's policy, sending through the fake core's account to a fake Gmail: the draft
// survives a reload, a contact whose name holds a comma is sent as one address, the bubble menu
// keeps out of code blocks and hides once a link is applied, and a menu near the bottom edge opens
// above its trigger.
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { buildComposeHarness } from './compose-harness/build.mjs';
import { expectClean, openContext, openPage, useBrowserPage } from './browser.mjs';

let outDir;
const env = useBrowserPage({
  dist: async () =>
    (outDir = await buildComposeHarness(await mkdtemp(path.join(tmpdir(), 'compose-harness-')))),
});
after(async () => {
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

function accountWithContacts({ origins, contacts }) {
  window.__fake.reset({
    accounts: [{ id: 'a', provider: 'google', email: 'ann@example.com', name: 'Ann', picture: '' }],
    origins,
  });
  if (localStorage.getItem('tallowmere-contacts') === null)
    localStorage.setItem('tallowmere-contacts', JSON.stringify(contacts));
}

async function openComposer({ viewport } = {}) {
  const context = await openContext(env.browser, {
    viewport,
    setup: accountWithContacts,
    setupArg: {
      origins: env.mail.origins,
      contacts: [{ email: 'j@x.com', name: 'Doe, John', lastUsed: 1 }],
    },
  });
  const page = await openPage(context, env.server.origin);
  await page.getByRole('combobox', { name: 'To' }).waitFor();
  return { context, page };
}

const editor = (page) => page.locator('.ProseMirror');
const bubbleShown = (page) => page.locator('.editor-bubble-menu').isVisible();

describe('the composer page', () => {
  it('restores the fields after a reload', async () => {
    const { context, page } = await openComposer();
    await page.getByRole('textbox', { name: 'Subject' }).fill('Kept');
    await editor(page).click();
    await page.keyboard.type('Body text');
    await page.waitForTimeout(700);
    await page.reload();
    await page.getByRole('combobox', { name: 'To' }).waitFor();
    assert.equal(await page.getByRole('textbox', { name: 'Subject' }).inputValue(), 'Kept');
    assert.equal(await editor(page).innerText(), 'Body text');
    await expectClean(page);
    await context.close();
  });

  it('sends a picked contact whose name holds a comma as one address', async () => {
    const { context, page } = await openComposer();
    await page.keyboard.type('doe');
    await page.getByRole('option', { name: /Doe, John/ }).waitFor();
    await page.keyboard.press('Enter');
    await page.getByRole('textbox', { name: 'Subject' }).fill('Hi');
    await editor(page).click();
    await page.keyboard.type('Body');
    await page.keyboard.press('Control+Enter');
    await page.locator('#status', { hasText: 'sent' }).waitFor();

    const response = await fetch(`${env.mail.fake.origin}/_fake/sent`, {
      headers: { Authorization: `Bearer ${env.mail.fake.token}` },
    });
    const sent = (await response.json()).filter((m) => m.kind === 'send');
    assert.equal(sent.length, 1);
    const to = sent[0].headers.find((h) => h.name === 'To').value;
    assert.equal(to, '"Doe, John" <j@x.com>');
    await expectClean(page);
    await context.close();
  });

  it('shows the bubble menu over text but not in a code block, and hides it once a link is set', async () => {
    const { context, page } = await openComposer();
    await editor(page).click();
    await page.keyboard.type('see word');
    await page.keyboard.press('Shift+ArrowLeft');
    await page.keyboard.press('Shift+ArrowLeft');
    await page.keyboard.press('Shift+ArrowLeft');
    await page.keyboard.press('Shift+ArrowLeft');
    await page.locator('.editor-bubble-menu').waitFor({ state: 'visible' });
    await page
      .locator('.editor-bubble-menu')
      .getByRole('button', { name: 'Link (Ctrl+K)' })
      .click();
    const address = page.getByRole('textbox', { name: 'Link address' });
    await address.waitFor();
    await address.focus();
    await page.keyboard.type('example.com/a');
    await page.keyboard.press('Enter');
    await page.locator('.editor-bubble-menu').waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => window.getSelection()?.isCollapsed), true);
    assert.equal(await editor(page).locator('a').getAttribute('href'), 'https://example.com/a');

    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('/code');
    await page.getByRole('option', { name: /Code Block/ }).waitFor();
    await page.keyboard.press('Enter');
    await page.keyboard.type('x = 1');
    await page.keyboard.press('Shift+Home');
    await page.waitForTimeout(200);
    assert.equal(await bubbleShown(page), false);
    await expectClean(page);
    await context.close();
  });

  it('places the bubble menu over the first line of a selection of several lines', async () => {
    const { context, page } = await openComposer();
    await editor(page).click();
    await page.keyboard.type('word '.repeat(60));
    const rects = await page.evaluate(() => {
      const text = document.querySelector('.ProseMirror p').firstChild;
      const range = document.createRange();
      range.setStart(text, 40);
      range.setEnd(text, 280);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      const lines = range.getClientRects();
      const box = range.getBoundingClientRect();
      return { first: lines[0].toJSON(), box: box.toJSON() };
    });
    assert.ok(rects.box.height > rects.first.height * 1.5, 'the selection spans several lines');
    const menu = page.locator('.editor-bubble-menu');
    await menu.waitFor({ state: 'visible' });
    await page.waitForTimeout(100);
    const shown = await menu.boundingBox();
    const centre = shown.x + shown.width / 2;
    assert.ok(
      Math.abs(centre - (rects.first.x + rects.first.width / 2)) <= 2,
      `menu ${JSON.stringify(shown)} over the first line ${JSON.stringify(rects.first)}`,
    );
    assert.ok(shown.y + shown.height <= rects.first.y + 1, 'above the first line');
    await expectClean(page);
    await context.close();
  });

  it('opens a menu above its trigger when there is no room below', async () => {
    const { context, page } = await openComposer({ viewport: { width: 900, height: 520 } });
    await editor(page).click();
    for (let i = 0; i < 6; i++) await page.keyboard.press('Enter');
    await page.keyboard.type('/');
    const popup = page.locator('.suggestion-popup');
    await popup.waitFor();
    await page.waitForTimeout(100);
    const list = await popup.boundingBox();
    const trigger = await editor(page).locator('.suggestion').boundingBox();
    assert.ok(list && trigger, 'the list and its trigger are laid out');
    assert.ok(
      list.y + list.height <= trigger.y + 1,
      `list ${JSON.stringify(list)} above ${JSON.stringify(trigger)}`,
    );
    assert.ok(Math.abs(list.x - trigger.x) <= 1, 'left edges aligned');
    await expectClean(page);
    await context.close();
  });
});
