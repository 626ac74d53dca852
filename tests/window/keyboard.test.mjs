// A day's use by keys alone, in the real window on the shared mail stand-ins: the palette runs the
// row named by what was typed, a label's menu button keeps its Enter and its Delete asks with the
// focus on "Cancel", so Enter cancels and gives the focus back to that button; Inbox chosen in the
// sidebar puts the focus in its list, so j, j, Enter opens the third thread; search says it is
// searching and Enter searches at once, an opened thread's attachments are reached by Tab before
// the sidebar, a new chat takes what is typed next, and in its field Ctrl+K opens the palette and
// Escape leaves the field; "Compose" from the palette puts the focus in To, "New tab" in the
// workspace panel in the new chat's field; and after a sign-out the sign-in screen has the focus on
// its button.
// The tests run in order and share the window.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { keys, signedInApp, waitFor } from './harness.mjs';

let session;
let app;
let accountId;

const blur = () => app.execute('document.activeElement?.blur?.(); return true;');
const listTitle = () =>
  app.execute(
    'return document.querySelector(".mail-list h1, .mail-list h2")?.textContent ?? null;',
  );
// What has the focus: its tag, its accessible name or text, and whether it is in the sidebar.
const focused = () =>
  app.execute(`const e = document.activeElement;
    return e ? { tag: e.tagName, name: e.getAttribute('aria-label') ?? e.textContent.trim(),
      inSidebar: e.closest('nav[aria-label=Sidebar]') !== null, value: e.value ?? null,
      role: e.getAttribute('role'),
      row: e.classList.contains('thread-row') ? e.getAttribute('aria-selected') === 'true' ? 'selected' : 'other' : null } : null;`);
const dialogNamed = (name) => app.named('[role=dialog]', name);

// Presses Tab until `wanted(focused)` holds, at most `limit` times; resolves with every focus met.
async function tabUntil(wanted, limit = 80) {
  const met = [];
  for (let step = 0; step < limit; step += 1) {
    await app.typeKeys(keys.tab);
    const now = await focused();
    met.push(now);
    if (now && wanted(now)) return met;
  }
  throw new Error(`Tab never reached it: ${JSON.stringify(met.map((f) => f?.name))}`);
}

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-keyboard-',
    account: { email: 'me@example.com', name: 'Me Example' },
    size: { width: 1400, height: 900 },
    agent: { providerId: 'ollama', ollamaModel: 'qwen3:8b' },
  });
  ({ app, accountId } = session);
  await app.pressSidebar('Starred');
  await waitFor(async () => (await listTitle()) === 'Starred', { what: 'the Starred list' });
});

after(() => session?.stop());

test('Ctrl+K, "inbox", Enter shows the Inbox, not the agent', async () => {
  await blur();
  await app.typeKeys([keys.control, 'k']);
  await waitFor(() => dialogNamed('Commands'), { what: 'the palette' });
  await app.typeText('inbox');
  const first = await app.execute(
    'return document.querySelector(".palette-row-label")?.textContent ?? null;',
  );
  assert.equal(first, 'Inbox');
  await app.typeKeys(keys.enter);
  await waitFor(async () => (await listTitle()) === 'Inbox', { what: 'the Inbox list' });
  await waitFor(() => app.execute('return document.querySelectorAll(".thread-row").length > 0;'), {
    timeout: 30_000,
    what: 'inbox rows',
  });
});

test("Enter on a label's menu button opens only its menu; Delete asks with the focus on Cancel", async () => {
  await blur();
  const label = 'Label actions for Projects/Q1 plan';
  await tabUntil((f) => f.name === label);
  await app.typeKeys(keys.enter);
  await waitFor(() => app.execute('return document.querySelector("[role=menu]") !== null;'), {
    what: 'the label menu',
  });
  assert.equal(
    await app.execute('return document.querySelector(".thread-reader") !== null;'),
    false,
    'no thread opened behind the menu',
  );
  await waitFor(async () => (await focused())?.name === 'Rename', { what: 'Rename focused' });
  await app.typeKeys('\uE015'); // ArrowDown
  await app.typeKeys(keys.enter);
  await waitFor(() => dialogNamed('Delete label?'), { what: 'the delete dialog' });
  await waitFor(async () => (await focused())?.name === 'Cancel', {
    what: 'the focus on Cancel',
  });
  // One stray Enter deletes nothing, and the focus is where the menu was opened.
  await app.typeKeys(keys.enter);
  await waitFor(async () => (await dialogNamed('Delete label?')) === null, {
    what: 'the dialog to close',
  });
  await waitFor(async () => (await focused())?.name === label, {
    what: "the focus back on the label's menu button",
  });
  const labels = await app.execute(
    `return [...document.querySelectorAll('nav[aria-label=Sidebar] .nav-item-label')].map((e) => e.textContent);`,
  );
  assert.ok(labels.includes('Projects/Q1 plan'), 'the label stays');
});

test('Inbox chosen in the sidebar puts the focus on its selected row: j, j, Enter opens the third thread', async () => {
  await blur();
  await tabUntil((f) => f.inSidebar && f.name.startsWith('Inbox'));
  await app.typeKeys(keys.enter);
  await waitFor(async () => (await focused())?.row === 'selected', {
    what: 'the focus on the selected row of the list',
  });
  const third = await waitFor(
    () =>
      app.execute(
        'return document.querySelectorAll(".thread-row")[2]?.querySelector(".thread-row-text span")?.textContent ?? null;',
      ),
    { timeout: 30_000, what: 'three inbox rows' },
  );
  await app.typeKeys('j', 'j', keys.enter);
  const subject = await waitFor(
    () =>
      app.execute('return document.querySelector(".thread-reader-subject")?.textContent ?? null;'),
    { what: 'the reader' },
  );
  assert.equal(subject, third, 'the third thread opened');
  await app.typeKeys(keys.escape);
  await waitFor(() => app.execute('return document.querySelector(".thread-reader") === null;'), {
    what: 'the list again',
  });
});

test('search says "Searching…", never "No results" before its answer, and Enter searches at once', async () => {
  await blur();
  await app.typeKeys('/');
  await waitFor(() => app.named('input', 'Search'), { what: 'the search field' });
  await app.typeText('from:bob');
  await app.typeKeys(keys.enter);
  const states = [];
  const rows = await waitFor(
    async () => {
      const state =
        await app.execute(`const panel = document.querySelector('[role=dialog][aria-label=Search]');
        return { text: panel.querySelector('.list-overlay-empty')?.textContent ?? null,
          rows: [...panel.querySelectorAll('[role=option]')].map((r) => r.textContent) };`);
      states.push(state.text);
      return state.rows.length > 0 && state.rows;
    },
    { interval: 10, what: 'the search results' },
  );
  assert.ok(!states.includes('No results'), `seen: ${JSON.stringify(states)}`);
  assert.match(rows[0], /Files you asked for/);
  // ArrowDown takes the focus onto the results: a letter then edits nothing, Enter opens the row.
  await app.typeKeys('\uE015');
  await waitFor(async () => (await focused())?.role === 'option', {
    what: 'the focus on the first result',
  });
  await app.typeKeys('e');
  assert.equal(
    await app.execute('return document.querySelector("input[aria-label=Search]").value;'),
    'from:bob',
  );
  await app.typeKeys(keys.enter);
  await waitFor(() => app.execute('return document.querySelector(".thread-reader") !== null;'), {
    what: 'the reader',
  });
});

test('Tab from the opened thread reaches its attachments before the sidebar, and Enter opens one', async () => {
  await waitFor(async () => (await focused())?.name === 'Thread', {
    what: 'the focus on the thread',
  });
  const met = await tabUntil((f) => f.tag === 'BUTTON' && f.name.includes('résumé.pdf'));
  assert.deepEqual(
    met.filter((f) => f?.inSidebar).map((f) => f.name),
    [],
  );
  await app.typeKeys(keys.enter);
  await waitFor(() => dialogNamed('résumé.pdf'), { what: 'the preview' });
  await app.typeKeys(keys.escape);
  await waitFor(async () => (await dialogNamed('résumé.pdf')) === null, {
    what: 'the preview to close',
  });
  const back = await focused();
  assert.equal(back.tag, 'BUTTON');
  assert.match(back.name, /résumé\.pdf/);
  await app.typeKeys(keys.escape);
});

test('"New agent chat" from the palette takes what is typed next', async () => {
  await blur();
  await app.typeKeys([keys.control, 'k']);
  await waitFor(() => dialogNamed('Commands'), { what: 'the palette' });
  await app.typeText('new agent chat');
  await app.typeKeys(keys.enter);
  await waitFor(async () => (await focused())?.name === 'Message', {
    timeout: 15_000,
    what: 'the focus in the message field',
  });
  await app.typeText('hello');
  assert.equal((await focused()).value, 'hello');
});

test('in the chat field Ctrl+K opens the palette, Escape gives the field back, and Escape leaves it', async () => {
  await app.typeKeys([keys.control, 'k']);
  await waitFor(() => dialogNamed('Commands'), { what: 'the palette from the chat field' });
  await app.typeText('inb');
  await app.typeKeys(keys.escape);
  await waitFor(async () => (await dialogNamed('Commands')) === null, {
    what: 'the palette to close',
  });
  await waitFor(async () => (await focused())?.name === 'Message', {
    what: 'the focus back in the message field',
  });
  assert.equal((await focused()).value, 'hello', 'nothing typed for the palette reached the chat');
  await app.typeKeys(keys.escape);
  await waitFor(async () => (await focused())?.name === 'Chat', {
    what: 'the focus on the chat, out of the field',
  });
  assert.equal(
    await app.execute('return document.querySelector("textarea[aria-label=Message]").value;'),
    'hello',
  );
});

test('"Compose" from the palette puts the focus in To', async () => {
  await blur();
  await app.typeKeys([keys.control, 'k']);
  await waitFor(() => dialogNamed('Commands'), { what: 'the palette' });
  await app.typeText('compose');
  await app.typeKeys(keys.enter);
  await waitFor(async () => (await focused())?.name === 'To', {
    timeout: 15_000,
    what: 'the focus in To',
  });
  await app.typeText('kim@y.z');
  assert.equal((await focused()).value, 'kim@y.z');
  await app.press('.compose-header button', 'Discard');
  await app.press('.dialog-buttons button', 'Discard');
  await waitFor(() => app.execute('return !document.querySelector("[aria-label=Compose]");'), {
    what: 'the composer to close',
  });
});

test('Escape with recipient suggestions open closes only them; the next one asks "Save draft?"', async () => {
  await app.execute(
    `localStorage.setItem('tallowmere-contacts',
       JSON.stringify([{ email: 'kim@y.z', name: 'Kim Park', lastUsed: 1 }])); return true;`,
  );
  await blur();
  await app.typeKeys([keys.control, 'k']);
  await waitFor(() => dialogNamed('Commands'), { what: 'the palette' });
  await app.typeText('compose');
  await app.typeKeys(keys.enter);
  await waitFor(async () => (await focused())?.name === 'To', { what: 'the focus in To' });
  const suggestions = () =>
    app.execute('return document.querySelectorAll("[aria-label=Compose] [role=option]").length;');
  await app.typeText('kim');
  await waitFor(async () => (await suggestions()) > 0, { what: 'the suggestions' });
  await app.typeKeys(keys.escape);
  await waitFor(async () => (await suggestions()) === 0, { what: 'the suggestions to close' });
  assert.equal(await dialogNamed('Save draft?'), null, 'no question yet');
  assert.equal((await focused()).name, 'To');
  await app.typeKeys(keys.escape);
  await waitFor(() => dialogNamed('Save draft?'), { what: 'the question' });
  await app.press('.dialog-buttons button', 'Discard');
  await waitFor(() => app.execute('return !document.querySelector("[aria-label=Compose]");'), {
    what: 'the composer to close',
  });
});

test('"New tab" in the workspace panel puts the focus in the new chat\'s field', async () => {
  await app.pressSidebar('Inbox');
  await app.press('button', 'Open sidebar');
  await waitFor(() => app.named('button', 'New tab'), { what: 'the workspace panel' });
  await blur();
  await tabUntil((f) => f.name === 'New tab');
  const tabs = () =>
    app.execute('return document.querySelectorAll("[role=tablist] [role=tab]").length;');
  const before = await tabs();
  await app.typeKeys(keys.enter);
  await waitFor(async () => (await tabs()) > before, { timeout: 15_000, what: 'the new tab' });
  await waitFor(async () => (await focused())?.name === 'Message', {
    timeout: 15_000,
    what: "the focus in the new chat's field",
  });
  await app.typeText('hi');
  assert.equal((await focused()).value, 'hi');
});

test('after a sign-out the sign-in screen has the focus on its button', async () => {
  await app.press('.account-card', 'Account me@example.com');
  await app.press('button', 'Sign out');
  await waitFor(() => dialogNamed('Sign out?'), { what: 'the sign-out dialog' });
  await app.press('[role=dialog] button', 'Sign out');
  await waitFor(async () => (await focused())?.name === 'Connect Gmail', {
    timeout: 30_000,
    what: 'the focus on Connect Gmail',
  });
});
