// The agent chat in Chromium behind the fake core: a scrolled-up transcript stays put while a reply
// streams; a missing favicon leaves the initials; screenshots of the thinking, tool, approval and
// rule cards; and the streaming benchmark, which prints the time per delta.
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
import { coreCard } from '../coreCards.mjs';

const env = useBrowserPage();

const chatId = 'chat_1';

// After `signedIn`: one chat of 40 stored messages; the turn stays open until released.
function storedChat(chatId) {
  const stamp = (index) => new Date(Date.UTC(2026, 0, 1, 0, 0, index)).toISOString();
  window.__fake.reply('list_chat', [
    {
      id: chatId,
      title: 'Plans',
      createdAt: stamp(0),
      updatedAt: stamp(0),
      lastMessageAt: stamp(40),
      archivedAt: null,
    },
  ]);
  const messages = Array.from({ length: 40 }, (_, index) => {
    const role = index % 2 === 0 ? 'user' : 'assistant';
    const content = `Message ${index}: ` + 'words of the stored transcript '.repeat(6);
    return {
      id: `m${index}`,
      chatId,
      role,
      content,
      parts: [{ type: 'text', text: content }],
      createdAt: stamp(index + 1),
    };
  });
  window.__fake.reply('list_message', messages);
  window.__heldTurn = window.__fake.hold('run_agent_turn');
}

async function openChat({ missingFavicons = [] } = {}) {
  const context = await openContext(env.browser, {
    setup: signedIn,
    setupArg: env.mail.origins,
    viewport: { width: 1400, height: 900 },
  });
  await context.addInitScript(storedChat, chatId);
  await routeFavicons(context, env.mail.fake.origin, missingFavicons);
  const page = await openPage(context, env.server.origin);
  await page.getByRole('button', { name: 'Plans' }).first().click();
  await page.getByText('Message 39:').waitFor();
  return { context, page };
}

async function send(page, text) {
  await page.getByRole('textbox', { name: 'Message' }).fill(text);
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: 'Stop' }).waitFor();
}

const emit = (page, payloads) =>
  page.evaluate((list) => {
    for (const payload of list) window.__fake.emit('agent-runtime-event', payload);
  }, payloads);

const scrollBox = (page) => page.locator('.agent-chat-scroll');

describe('the transcript while a reply streams', () => {
  it('stays where the user scrolled to and offers the way back down', async () => {
    const { context, page } = await openChat();
    await send(page, 'Summarise my week');
    await emit(page, [{ type: 'textDelta', chatId, text: 'Starting. ' }]);
    const button = page.getByRole('button', { name: 'Scroll to bottom' });
    await page.waitForFunction(() => {
      const box = document.querySelector('.agent-chat-scroll');
      return box.scrollTop + box.clientHeight >= box.scrollHeight - 2;
    });
    assert.equal(await button.getAttribute('data-visible'), 'false');

    await scrollBox(page).evaluate((box) => box.scrollBy(0, -400));
    await page.waitForFunction(
      () => document.querySelector('.agent-scroll-bottom').dataset.visible === 'true',
    );
    const before = await scrollBox(page).evaluate((box) => box.scrollTop);
    for (let round = 0; round < 20; round += 1)
      await emit(page, [{ type: 'textDelta', chatId, text: 'more text\n'.repeat(3) }]);
    await page.waitForTimeout(300);
    assert.equal(await scrollBox(page).evaluate((box) => box.scrollTop), before);

    await button.click();
    await page.waitForFunction(
      () => document.querySelector('.agent-scroll-bottom').dataset.visible === 'false',
    );
    await page.evaluate(() => window.__heldTurn.release());
    await expectClean(page);
    await context.close();
  });
});

describe('cards', () => {
  const alice = '18c0a1b2c3d4e501';
  const searchAnswer = '{"threads":[{"id":"a1"},{"id":"a2"}]}';
  const ruleArguments = { text: 'Archive weekly deals from shops', reason: 'You never open them' };
  it('draws thinking, tool, approval and rule cards; a missing favicon leaves initials', async () => {
    const { context, page } = await openChat({ missingFavicons: ['example.org'] });
    await send(page, 'Tidy my inbox');
    await emit(page, [
      { type: 'thinkingDelta', chatId, text: 'Looking for newsletters in the inbox.' },
      {
        type: 'toolStarted',
        chatId,
        tool: 'gmail_search_threads',
        arguments: { query: 'label:inbox newsletter' },
        display: coreCard('gmail_search_threads', { query: 'label:inbox newsletter' }),
      },
      {
        type: 'toolCompleted',
        chatId,
        tool: 'gmail_search_threads',
        arguments: { query: 'label:inbox newsletter' },
        success: true,
        output: searchAnswer,
        display: coreCard(
          'gmail_search_threads',
          { query: 'label:inbox newsletter' },
          searchAnswer,
        ),
      },
      // The thread is Alice's in the mailbox: the card, which names it by its id, shows her.
      {
        type: 'toolStarted',
        chatId,
        tool: 'gmail_archive_thread',
        arguments: { threadId: alice },
        display: coreCard('gmail_archive_thread', { threadId: alice }),
      },
      {
        type: 'toolCompleted',
        chatId,
        tool: 'gmail_archive_thread',
        arguments: { threadId: alice },
        success: false,
        output: 'Gmail said no',
        display: coreCard('gmail_archive_thread', { threadId: alice }, 'Gmail said no'),
      },
    ]);
    const failedTile = page.locator('.agent-tool-card[data-status="failed"] .agent-tool-icon');
    await failedTile.getByText('AE').waitFor();
    assert.equal(await failedTile.locator('img').count(), 0);
    await screenshot(page, 'chat-thinking-and-tools.png');

    await emit(page, [
      {
        type: 'toolApprovalRequested',
        chatId,
        requestId: 'req-1',
        messageId: 'stored-1',
        tool: 'gmail_trash_thread',
        arguments: { threadId: 'abcdefghijklmnop' },
        display: coreCard('gmail_trash_thread', { threadId: 'abcdefghijklmnop' }),
      },
    ]);
    const approval = page.getByRole('region', { name: 'Approval required' });
    await approval.getByText('Thread abcdefghij...').first().waitFor();
    await screenshot(page, 'chat-approval-card.png');

    await emit(page, [
      {
        type: 'toolApprovalRequested',
        chatId,
        requestId: 'req-2',
        messageId: 'stored-2',
        tool: 'create_rule',
        arguments: ruleArguments,
        display: coreCard('create_rule', ruleArguments),
      },
    ]);
    const rule = page.getByRole('region', { name: 'Rule proposal' });
    await rule.getByText('Proposed rule', { exact: true }).waitFor();
    await screenshot(page, 'chat-rule-card.png');
    await page.evaluate(() => window.__heldTurn.release());
    // The missing favicons were asked for on purpose; Chromium logs each 404.
    page.consoleErrors = page.consoleErrors.filter((text) => !text.includes('404 (Not Found)'));
    await expectClean(page);
    await context.close();
  });
});

describe('benchmark', () => {
  it('renders 2,000 streamed text deltas', async () => {
    const { context, page } = await openChat();
    await send(page, 'Write a long answer');
    const result = await page.evaluate(async (id) => {
      const count = 2000;
      const perFrame = 4;
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const shown = () =>
        [...document.querySelectorAll('.agent-message-row[data-role="assistant"]')].at(-1)
          ?.textContent ?? '';
      let behind = 0;
      let worst = 0;
      let longestFrame = 0;
      let expected = '';
      const started = performance.now();
      for (let sent = 0; sent < count; sent += perFrame) {
        for (let index = sent; index < sent + perFrame; index += 1) {
          const text = `d${index} `;
          expected += text;
          window.__fake.emit('agent-runtime-event', { type: 'textDelta', chatId: id, text });
        }
        const frameStart = performance.now();
        await frame();
        longestFrame = Math.max(longestFrame, performance.now() - frameStart);
        if (!shown().includes(expected.slice(-12))) behind += 1;
        else behind = 0;
        worst = Math.max(worst, behind);
      }
      const elapsed = performance.now() - started;
      const burstStart = performance.now();
      for (let index = 0; index < count; index += 1)
        window.__fake.emit('agent-runtime-event', { type: 'textDelta', chatId: id, text: 'x' });
      await frame();
      const burst = performance.now() - burstStart;
      return { elapsed, worst, burst, count, longestFrame };
    }, chatId);
    console.log(
      `chat stream: ${result.count} deltas, ${(result.elapsed / result.count).toFixed(3)} ms per ` +
        `delta at 4 per frame (${result.worst} frames behind at most), ` +
        `${(result.burst / result.count).toFixed(3)} ms per delta in one burst, ` +
        `longest frame ${result.longestFrame.toFixed(1)} ms`,
    );
    assert.ok(result.worst <= 1, `the transcript fell ${result.worst} frames behind`);
    await page.evaluate(() => window.__heldTurn.release());
    await context.close();
  });
});
