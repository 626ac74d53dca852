// The page's frame in the real window, on the shared mail stand-ins: a fresh data folder shows the
// sign-in screen and writes the default panel layout, a failed sign-in changes nothing, two
// accounts sign in through the browser stand-in and the keyboard switches between them (each
// switch builds a new frame with that account's mailbox), a chat made from the sidebar is a real
// chat record until the sidebar deletes it, a dragged panel width and the chosen theme survive a
// restart, a broken stored layout is replaced, and sign-out returns to the sign-in screen.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { keys, scratchFolder, sleep, startApp, startMailFakes, waitFor } from './harness.mjs';
import { browserLines } from './reader_fakes.mjs';

const freshLayout =
  '{"state":{"workspaceSidebarLayouts":{"chat":null,"attention":null}},"version":2}';

let scratch;
let fakes;
let app;

const launch = () =>
  startApp({
    env: fakes.environment,
    dataHome: path.join(scratch, 'data'),
    size: { width: 1600, height: 1000 },
  });

const button = (name) => app.press('button', name);
const menuItem = (name) => app.press('[role=menuitem]', name);

// Starts a sign-in with `click` and waits until the browser stand-in has read the answer page, that
// is until the core has finished this flow. A flow still running when the test changes who the fake
// signs in would finish as that other account later, and switch the frame under the next step.
async function signInThrough(click, heading) {
  const before = (await browserLines(fakes.browserLog)).length;
  await click();
  const lines = await waitFor(
    async () => {
      const now = await browserLines(fakes.browserLog);
      return now.length > before && now;
    },
    { timeout: 30_000, what: "the browser's answer" },
  );
  assert.equal(lines.at(-1), `200 ${heading}`);
}

const paintedBg = () =>
  app.execute("return document.documentElement.style.getPropertyValue('--bg');");
const storedLayout = () => app.execute("return localStorage.getItem('tallowmere-ui-state');");
const frameMount = () =>
  app.execute('return document.querySelector("main[aria-label=Mail]")?.dataset.mount ?? null;');
const shownAccount = () =>
  app.execute(
    'return document.querySelector(".account-card")?.getAttribute("aria-label") ?? null;',
  );
const bodyText = () => app.execute('return document.body.innerText;');

// Shows the active frame's inbox (a frame starts on the agent home, which lists no mail), waits
// until its text passes `check`, and goes back to the agent home: in the list, Enter opens the
// selected thread, so the keyboard's account switch starts from the home.
async function inboxShows(check, what) {
  await app.pressSidebar('Inbox');
  await waitFor(async () => check(await bodyText()), { what });
  await app.pressSidebar('Agent');
}

const panelWidth = () =>
  app.execute(
    'const p = document.querySelector("[data-panel][id=chat]"); return p ? Math.round(p.getBoundingClientRect().width) : null;',
  );

// Enter on the focused account card opens the switcher; the next keys wait for the focus to be in
// it, as a user's would, since a key sent while it is still opening goes to the card.
async function openSwitcherByKey() {
  await app.execute('document.querySelector(".account-card").focus();');
  await app.typeKeys(keys.enter);
  await waitFor(
    () =>
      app.execute(
        'return document.activeElement?.closest(".account-switcher")?.querySelector("[role=menuitem]") === document.activeElement;',
      ),
    { what: 'the focus on the first entry of the account switcher' },
  );
}

async function waitForAccount(email) {
  await waitFor(async () => (await shownAccount()) === `Account ${email}`, {
    timeout: 30_000,
    what: `the frame of ${email}`,
  });
}

// Drags the separator left of the workspace panel by `dx` pixels with a real pointer.
async function dragSeparator(dx) {
  const handle = await app.execute(
    'const p = document.querySelector("[data-panel][id=chat]"); return p.previousElementSibling;',
  );
  await app.performActions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', duration: 0, origin: handle, x: 0, y: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerMove', duration: 200, origin: 'pointer', x: dx, y: 0 },
        { type: 'pointerUp', button: 0 },
      ],
    },
  ]);
  await app.releaseActions();
}

async function chatIds(accountId) {
  return (await app.invoke('list_chat', { accountId })).map((chat) => chat.id);
}

before(async () => {
  scratch = await scratchFolder('tallowmere-frame-');
  fakes = await startMailFakes(scratch);
  await fakes.signInAs('me@example.com', 'Me Example');
  app = await launch();
});

after(async () => {
  await app?.quit();
  fakes?.stop();
});

test('a fresh data folder boots into the sign-in screen and writes the default layout', async () => {
  await waitFor(() => app.named('button', 'Connect Gmail'), { what: 'the sign-in screen' });
  assert.equal(await app.execute('return typeof crypto.subtle;'), 'object');
  assert.equal(await paintedBg(), '#13120a');
  assert.equal(await storedLayout(), freshLayout);
  await app.screenshot('frame-sign-in.png');
});

test('a failed code exchange keeps the sign-in screen', async () => {
  await fakes.google.control({ token_status: 400, token_body: '{"error":"invalid_grant"}' });
  await signInThrough(() => button('Connect Gmail'), 'Sign-in failed');
  await waitFor(async () => (await bodyText()).includes('Connect Gmail'), { what: 'the screen' });
  assert.notEqual(await app.named('button', 'Connect Gmail'), null);
  assert.deepEqual(await app.invoke('list_accounts'), []);
});

test('two accounts sign in, and the keyboard switches between their frames', async () => {
  // With their agents set up, the agent page lists each mailbox's threads.
  for (const email of ['me@example.com', 'second@example.com']) {
    await app.saveAgentConfig(`gmail:${email}`, {
      includedLabelIds: ['INBOX'],
      providerId: 'codex',
    });
  }
  await fakes.signInAs('me@example.com', 'Me Example');
  await signInThrough(() => button('Connect Gmail'), 'Signed in');
  await waitForAccount('me@example.com');

  await fakes.signInAs('second@example.com', 'Second Account');
  await signInThrough(async () => {
    await button('Account me@example.com');
    await menuItem('Add account');
  }, 'Signed in');
  await waitForAccount('second@example.com');
  await inboxShows((text) => text.includes('Hello second'), 'its mailbox');

  // Enter on the card opens the switcher with the focus on the first account; Enter switches to it.
  const toFirst = await frameMount();
  await openSwitcherByKey();
  await app.typeKeys(keys.enter);
  await waitForAccount('me@example.com');
  assert.notEqual(await frameMount(), toFirst);
  await inboxShows(
    (text) => text.includes('Lunch on Friday?') && !text.includes('Hello second'),
    'me@ mailbox',
  );

  const toSecond = await frameMount();
  await openSwitcherByKey();
  await app.typeKeys(keys.tab, keys.enter);
  await waitForAccount('second@example.com');
  assert.notEqual(await frameMount(), toSecond);
  await inboxShows((text) => text.includes('Hello second'), 'second@ mailbox');
  await app.screenshot('frame-second-account.png');
});

test('a chat made from the sidebar is a chat record until the sidebar deletes it', async () => {
  const { id: accountId } = await app.invoke('get_active_account', {});
  const before = await chatIds(accountId);
  await button('New chat');
  await waitFor(() => app.named('[role=tab]', 'New chat'), { what: 'the chat tab' });
  const [created] = (await chatIds(accountId)).filter((id) => !before.includes(id));
  assert.ok(created, 'create_chat_record made a chat');

  await app.press('button', 'Chat actions for New chat');
  await menuItem('Delete');
  await waitFor(async () => (await app.named('[role=tab]', 'New chat')) === null, {
    what: 'the tab to close',
  });
  assert.deepEqual(await chatIds(accountId), before);
});

// The stored share is of the panels' width without the separator: a restart opens the panel at the
// dragged width to the pixel and stores the same share again, so widths do not creep.
test('a dragged panel width survives a restart', async () => {
  const storedChat = async () =>
    JSON.parse(await storedLayout()).state.workspaceSidebarLayouts.chat;
  await button('New chat');
  await waitFor(() => panelWidth(), { what: 'the workspace panel' });
  assert.equal(await panelWidth(), 620);
  const opened = await waitFor(storedChat, { what: 'the stored chat layout' });
  await dragSeparator(-100);
  const dragged = await waitFor(async () => {
    const width = await panelWidth();
    return width !== 620 && width;
  });
  const stored = await waitFor(
    async () => {
      const chat = await storedChat();
      return chat.chat !== opened.chat && chat;
    },
    { what: 'the dragged layout stored' },
  );

  for (let restart = 0; restart < 2; restart++) {
    process.kill(await app.pid(), 'SIGTERM');
    await sleep(1000);
    await app.quit();
    app = await launch();
    await waitForAccount('second@example.com');
    await button('Open sidebar');
    await waitFor(() => panelWidth(), { what: 'the panel again' });
    assert.equal(await panelWidth(), dragged, `after restart ${restart + 1}`);
    // The group reports fractional pixels, so the share may round anew in its last place; a
    // hundredth of a percent is far below a pixel, a creep of one pixel would be 0.07.
    const again = await storedChat();
    assert.ok(
      Math.abs(again.chat - stored.chat) < 0.01,
      `stored ${again.chat}, was ${stored.chat}`,
    );
  }
});

test('a broken stored layout is replaced, and the panel opens at its default width', async () => {
  await app.execute(
    `localStorage.setItem('tallowmere-ui-state',
       '{"state":{"workspaceSidebarLayouts":{"chat":{"content":"x","chat":-3},"attention":null}},"version":2}');`,
  );
  await app.refresh();
  await waitForAccount('second@example.com');
  assert.deepEqual(JSON.parse(await storedLayout()).state.workspaceSidebarLayouts.chat, null);
  await button('Open sidebar');
  await waitFor(() => panelWidth(), { what: 'the panel' });
  assert.equal(await panelWidth(), 620);
  const { chat } = JSON.parse(await storedLayout()).state.workspaceSidebarLayouts;
  assert.ok(Number.isFinite(chat.content) && Number.isFinite(chat.chat), JSON.stringify(chat));
  assert.ok(Math.abs(chat.content + chat.chat - 100) <= 0.5);
});

test('the chosen theme survives a restart and sign-out keeps it', async () => {
  await button('Account second@example.com');
  await menuItem('Settings');
  await button('Light');
  assert.equal(await paintedBg(), '#f7f7f4');
  await app.screenshot('frame-settings.png');

  process.kill(await app.pid(), 'SIGTERM');
  await sleep(1000);
  await app.quit();
  app = await launch();
  await waitForAccount('second@example.com');
  assert.equal(await paintedBg(), '#f7f7f4');
  assert.equal(
    await app.execute("return localStorage.getItem('inbox-settings');"),
    '{"theme":"light","messageOrder":"newest"}',
  );

  for (const email of ['second@example.com', 'me@example.com']) {
    await waitForAccount(email);
    await button(`Account ${email}`);
    await menuItem('Sign out');
    const dialog = await waitFor(() => app.named('[role=dialog]', 'Sign out?'), {
      what: 'the dialog',
    });
    assert.ok(dialog);
    await app.screenshot('frame-sign-out.png');
    await app.press('[role=dialog] button', 'Sign out');
  }
  await waitFor(() => app.named('button', 'Connect Gmail'), { what: 'the sign-in screen' });
  assert.equal(await paintedBg(), '#f7f7f4');
  assert.deepEqual(await app.invoke('list_accounts'), []);
});
