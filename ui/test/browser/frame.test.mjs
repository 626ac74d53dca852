// The main frame's panels and dialogs in Chromium behind the fake core and a fake Gmail: dragged
// widths are remembered and clamped, a wider window widens only the content, a re-reported review
// leaves a collapsed panel collapsed, a missing favicon leaves the sender's initials; screenshots
// of both tab kinds and of the sign-out and delete-label dialogs.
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

const env = useBrowserPage();

// After `signedIn`: the account's agent is set up and has flagged one thread of the fake's mailbox.
function agentFlaggedOneThread() {
  const stamp = new Date().toISOString();
  window.__fake.reply('get_agent_config', { accountId: 'a', enabled: true, rules: [] });
  window.__fake.reply('list_agent_action_item', [
    {
      id: 'item-1',
      source: 'gmail',
      sourceId: '18c0a1b2c3d4e501',
      kind: 'review',
      status: 'open',
      priority: 50,
      title: 'Lunch on Friday?',
      subtitle: 'Alice asks about Friday',
      metadata: {
        sender: '',
        senderEmail: 'alice@example.org',
        snippet: '',
        source: '',
        threadId: '18c0a1b2c3d4e501',
      },
      createdAt: stamp,
      updatedAt: stamp,
      resolvedAt: null,
    },
  ]);
  window.__fake.reply('list_agent_activity', []);
  window.__fake.reply('list_agent_unsubscribe', []);
}

async function openFrame(width, { missingFavicons = [] } = {}) {
  const context = await openContext(env.browser, {
    setup: signedIn,
    setupArg: env.mail.origins,
    viewport: { width, height: 900 },
  });
  await context.addInitScript(agentFlaggedOneThread);
  await routeFavicons(context, env.mail.fake.origin, missingFavicons);
  const page = await openPage(context, env.server.origin);
  await page.getByRole('region', { name: 'Agent' }).waitFor();
  return { context, page };
}

const sidebar = (page) => page.getByRole('navigation', { name: 'Sidebar' });

// Pixel widths of the panels that are shown.
function widths(page) {
  return page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll('[data-panel]')].map((panel) => [
        panel.id,
        Math.round(panel.getBoundingClientRect().width),
      ]),
    ),
  );
}

// Drags the separator before the panel `panelId` by `dx` pixels.
async function drag(page, panelId, dx) {
  const box = await page.evaluate((id) => {
    const rect = document.getElementById(id).previousElementSibling.getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  }, panelId);
  await page.mouse.move(box.x, box.y);
  await page.mouse.down();
  await page.mouse.move(box.x + dx, box.y, { steps: 8 });
  await page.mouse.up();
}

async function openChatTab(page) {
  await sidebar(page).getByRole('button', { name: 'New chat' }).click();
  await page.getByRole('tab', { name: 'New chat' }).waitFor();
}

describe('panel widths', () => {
  it('a dragged width comes back after a reload, and a wider window widens only the content', async () => {
    const { context, page } = await openFrame(1600);
    await openChatTab(page);
    assert.equal((await widths(page)).chat, 620);
    await drag(page, 'chat', -150);
    const dragged = await widths(page);
    assert.ok(Math.abs(dragged.chat - 770) <= 1, JSON.stringify(dragged));
    await screenshot(page, 'frame-chat-tab.png');

    await page.reload();
    await page.getByRole('region', { name: 'Agent' }).waitFor();
    await page.getByRole('button', { name: 'Open sidebar' }).click();
    await page.locator('#chat').waitFor();
    const restored = await widths(page);
    assert.ok(Math.abs(restored.chat - dragged.chat) <= 1, JSON.stringify(restored));

    await page.setViewportSize({ width: 1900, height: 900 });
    await page.waitForFunction(
      (before) =>
        Math.round(document.getElementById('content').getBoundingClientRect().width) > before,
      restored.content,
    );
    const wider = await widths(page);
    assert.equal(wider.navigation, restored.navigation);
    assert.ok(Math.abs(wider.chat - restored.chat) <= 1, JSON.stringify(wider));
    assert.ok(Math.abs(wider.content - restored.content - 300) <= 2, JSON.stringify(wider));
    await expectClean(page);
    await context.close();
  });

  for (const [what, width, panelId, dx, check] of [
    ['the content stops at 480 px', 1600, 'chat', -2000, (w) => w.content === 480],
    ['the chat panel stops at 1120 px', 2600, 'chat', -2000, (w) => w.chat === 1120],
    ['the chat panel stops at 420 px', 1600, 'chat', 2000, (w) => w.chat === 420],
    ['the workspace stops at 640 px', 900, 'workspace', 2000, (w) => w.workspace === 640],
  ]) {
    it(what, async () => {
      const { context, page } = await openFrame(width);
      await openChatTab(page);
      await drag(page, panelId, dx);
      const after = await widths(page);
      assert.ok(check(after), JSON.stringify(after));
      await context.close();
    });
  }
});

describe('the attention tab', () => {
  it('a re-reported item leaves a collapsed panel collapsed', async () => {
    const { context, page } = await openFrame(1600);
    await page.getByRole('option').first().click();
    await page.getByRole('tab').first().waitFor();
    await screenshot(page, 'frame-attention-tab.png');
    await page.getByRole('button', { name: 'Collapse sidebar' }).click();
    await page.locator('#chat').waitFor({ state: 'detached' });
    // A refresh hands the agent home new rows: it reports its selected item again.
    await page.getByRole('button', { name: 'Refresh' }).click();
    await page.waitForTimeout(500);
    assert.equal(await page.locator('#chat').count(), 0);
    await expectClean(page);
    await context.close();
  });
});

describe('thread rows', () => {
  it('a favicon that is missing leaves the initials', async () => {
    const { context, page } = await openFrame(1600, { missingFavicons: ['example.org'] });
    await sidebar(page).getByRole('button', { name: 'Inbox' }).click();
    const row = page.locator('.thread-row', { hasText: 'Alice' }).first();
    await row.waitFor();
    const tile = row.locator('.thread-row-square');
    await page.waitForFunction(
      (element) => !element.querySelector('img'),
      await tile.elementHandle(),
    );
    assert.equal(await tile.locator('.thread-row-initials').isVisible(), true);
    await screenshot(page.locator('.mail-list'), 'frame-rows-favicons.png');
    await context.close();
  });
});

describe('dialogs', () => {
  it('sign-out and delete-label', async () => {
    const { context, page } = await openFrame(1600);
    await page.locator('.account-card').click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await page.getByRole('dialog', { name: 'Sign out?' }).waitFor();
    await screenshot(page, 'frame-sign-out-dialog.png');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await sidebar(page)
      .getByRole('button', { name: /^Label actions for / })
      .click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    await page.getByRole('dialog', { name: 'Delete label?' }).waitFor();
    await screenshot(page, 'frame-delete-label-dialog.png');
    await expectClean(page);
    await context.close();
  });
});
