// The agent home in Chromium behind the fake core and a fake Gmail: the sections sit in a column of
// at most 980 pixels; with every favicon missing each tile shows initials; a selected item opens
// the review panel in the workspace; screenshots of the sections and the panel.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  expectClean,
  openContext,
  openPage,
  screenshot,
  signedIn,
  useBrowserPage,
} from './browser.mjs';

const env = useBrowserPage();

// After `signedIn`: a set-up agent with two flagged threads of the fake's mailbox, two archives and
// one suggestion.
function agentRecords() {
  const ago = (minutes) => new Date(Date.now() - minutes * 60_000).toISOString();
  const item = (id, threadId, title, senderEmail, minutes) => ({
    id,
    source: 'gmail',
    sourceId: threadId,
    kind: 'review',
    status: 'open',
    priority: 50,
    title,
    subtitle: null,
    metadata: { sender: '', senderEmail, snippet: '', source: '', threadId },
    createdAt: ago(minutes),
    updatedAt: ago(minutes),
    resolvedAt: null,
  });
  const archive = (id, threadId, minutes) => ({
    id,
    chatId: 'chat_1',
    messageId: null,
    kind: 'gmail_action',
    status: 'succeeded',
    summary: 'Archive thread',
    metadata: {
      tool: 'gmail_archive_thread',
      callId: null,
      threadId,
      source: null,
      display: null,
      outputPreview: `{"id":"${threadId}"}`,
      error: null,
      reason: null,
      capability: null,
      provider: null,
      assistantMessageId: null,
    },
    createdAt: ago(minutes),
    completedAt: ago(minutes),
  });
  window.__fake.reply('get_agent_config', { accountId: 'a', enabled: true, rules: [] });
  window.__fake.reply('list_agent_action_item', [
    item('i1', '18c0a1b2c3d4e501', 'Lunch on Friday?', 'alice@example.org', 5),
    item('i2', '18c0a1b2c3d4e502', 'New logo drafts', 'design@example.org', 50),
  ]);
  window.__fake.reply('list_agent_activity', [
    archive('a1', '18c0a1b2c3d4e503', 10),
    archive('a2', '18c0a1b2c3d4e504', 20),
  ]);
  window.__fake.reply('list_agent_unsubscribe', [
    {
      id: 's1',
      status: 'pending',
      senderName: 'Weekly News',
      senderEmail: 'news@news.example.com',
      domain: null,
      unsubscribeUrl: null,
      action: 'open_url',
      reason: 'You never open these',
      sourceThreadId: '18c0a1b2c3d4e506',
      createdAt: ago(30),
      updatedAt: ago(30),
      resolvedAt: null,
    },
  ]);
}

// Clean but for the favicons this page is denied on purpose.
async function expectCleanButIcons(page) {
  page.consoleErrors = page.consoleErrors.filter((text) => !text.includes('status of 404'));
  await expectClean(page);
}

async function openHome(width) {
  const context = await openContext(env.browser, {
    setup: signedIn,
    setupArg: env.mail.origins,
    viewport: { width, height: 1000 },
  });
  await context.addInitScript(agentRecords);
  // No site icon anywhere, as offline: every tile falls back on its initials.
  await context.route(`${env.mail.fake.origin}/s2/favicons**`, (route) =>
    route.fulfill({ status: 404, body: '' }),
  );
  const page = await openPage(context, env.server.origin);
  await page.getByRole('option', { name: 'Lunch on Friday?' }).waitFor();
  return { context, page };
}

describe('the agent home', () => {
  it('draws its sections in a column of at most 980 px, with initials for missing icons', async () => {
    const { context, page } = await openHome(1600);
    const column = await page
      .locator('.agent-home-column')
      .evaluate((element) => Math.round(element.getBoundingClientRect().width));
    assert.equal(column, 980);
    for (const name of ['Archived 2 messages', 'Unsubscribe suggestions 1 suggestion'])
      await page.getByRole('button', { name }).waitFor();
    await page.getByRole('button', { name: /Unsubscribe suggestions/ }).click();
    await page.getByRole('button', { name: 'Unsubscribe', exact: true }).waitFor();
    await page.waitForFunction(
      () =>
        document.querySelectorAll('.agent-sender-tile').length === 3 &&
        document.querySelectorAll('.agent-sender-tile img').length === 0,
    );
    const initials = await page
      .locator('.agent-sender-tile')
      .evaluateAll((tiles) => tiles.map((tile) => tile.textContent));
    assert.deepEqual(initials, ['G', 'G', 'T']);
    await screenshot(page.locator('.agent-home-column'), 'agent-home-sections.png');
    await expectCleanButIcons(page);
    await context.close();
  });

  it('a selected item opens the review panel in the workspace', async () => {
    const { context, page } = await openHome(1600);
    await page.getByRole('option', { name: 'Lunch on Friday?' }).click();
    const panel = page.getByRole('region', { name: 'Review Lunch on Friday?' });
    await panel.getByRole('heading', { name: 'Lunch on Friday?' }).waitFor();
    await panel.getByText('Why it needs attention').waitFor();
    await screenshot(page, 'agent-home-review-panel.png');
    await expectCleanButIcons(page);
    await context.close();
  });
});
