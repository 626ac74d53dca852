// The mail list from the keyboard in the real window, on the shared mail stand-ins with a generated
// mailbox: each key acts on the selected thread, and the fake Gmail's log shows exactly the calls
// it made. e archives (the row stays gone after the next poll), # trashes, s stars, h opens the
// remind dialog and a preset stores the reminder and archives, / searches and Enter opens the
// result, Ctrl+K runs a palette entry; a due reminder brings a thread back without a reload. The
// palette offers Reply and Forward only over the list, and the hint rails leave out whole chips
// when the window is narrow or the workspace panel takes room. As mail arrives, a poll puts the
// list in Gmail's order with the selection and focus on their thread, e and # in the reader read
// the thread they move on to, e in Starred keeps the row, and j walks into a second page the
// Inbox grew. Each test sets up what it reads; they share the window and its mailbox.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { keys, signedInApp, waitFor } from './harness.mjs';

const email = 'keys@example.com';
const gmailApi = '/gmail/v1/users/me';

let session;
let fakes;
let app;
let token;

const rowIds = () =>
  app.execute(
    'return [...document.querySelectorAll(".thread-row")].map((r) => r.dataset.threadId);',
  );
const selectedId = () =>
  app.execute(
    'return document.querySelector(".thread-row[aria-selected=true]")?.dataset.threadId ?? null;',
  );
const isUnread = (id) =>
  app.execute(
    `const row = [...document.querySelectorAll('.thread-row')].find((r) => r.dataset.threadId === arguments[0]);
     return row ? row.matches('.thread-row-unread') || row.querySelector('.thread-row-unread') !== null : null;`,
    [id],
  );
const listTitle = () =>
  app.execute(
    'return document.querySelector(".mail-list h1, .mail-list h2")?.textContent ?? null;',
  );

const gmailLog = () => fakes.gmail.control('GET', '/_fake/log', undefined, token);
const clearLog = () => fakes.gmail.control('DELETE', '/_fake/log', undefined, token);

// The changes the page asked of Gmail since the log was cleared: [kind, thread id, body].
async function changes() {
  const log = await gmailLog();
  return log.flatMap((entry) => {
    const found = /\/threads\/([^/?]+)\/(modify|trash)$/.exec(entry.path);
    if (!found || entry.method !== 'POST') return [];
    return [[found[2], found[1], entry.body ? JSON.parse(entry.body) : null]];
  });
}

// Moves the focus off any control, so a key reaches the window's shortcuts and nothing else.
const blur = () => app.execute('document.activeElement?.blur?.(); return true;');

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-mailbox-',
    async prepare({ fakes: mailFakes }) {
      ({ token } = await mailFakes.gmail.control('POST', '/_fake/mailbox', { email, threads: 12 }));
    },
    account: { email, name: 'Key Tester' },
    env: { TALLOWMERE_TEST_REMINDER_INTERVAL_MS: '500', TALLOWMERE_TEST_MAIL_POLL_MS: '2000' },
    size: { width: 1400, height: 900 },
  });
  ({ app, fakes } = session);
  await app.pressSidebar('Inbox');
  await waitFor(async () => (await rowIds()).length === 12, { timeout: 30_000, what: '12 rows' });
});

after(() => session?.stop());

test('e archives the selected thread, and it stays gone after the next poll', async () => {
  await blur();
  const ids = await rowIds();
  await clearLog();
  await app.typeKeys('j');
  await app.typeKeys('j');
  assert.equal(await selectedId(), ids[2]);
  await app.typeKeys('e');
  await waitFor(async () => !(await rowIds()).includes(ids[2]), { what: 'the row to leave' });
  assert.equal(await selectedId(), ids[3]);
  await waitFor(async () => (await changes()).length === 1, { what: 'the modify call' });
  assert.deepEqual(await changes(), [['modify', ids[2], { removeLabelIds: ['INBOX'] }]]);
  // Another device marks a read thread unread: once the next poll (every 2 s here) is on screen,
  // that row is bold, and ours has not come back.
  let elsewhere;
  for (const id of ids.filter((id) => id !== ids[2])) {
    if ((await isUnread(id)) === false) {
      elsewhere = id;
      break;
    }
  }
  assert.ok(elsewhere, 'a read row');
  await fakes.gmail.control(
    'POST',
    `${gmailApi}/threads/${elsewhere}/modify`,
    { addLabelIds: ['UNREAD'] },
    token,
  );
  await clearLog();
  await waitFor(
    async () =>
      (await gmailLog()).some(
        (e) => e.method === 'GET' && /\/threads\?.*labelIds=INBOX/.test(e.path),
      ),
    { timeout: 20_000, what: "the poll's list request" },
  );
  await waitFor(() => isUnread(elsewhere), { what: 'the poll on screen' });
  assert.ok(!(await rowIds()).includes(ids[2]));
  assert.deepEqual(await changes(), []);
});

test('# trashes and s stars the selected thread, nothing else', async () => {
  await blur();
  const ids = await rowIds();
  const selected = await selectedId();
  const next = ids[ids.indexOf(selected) + 1];
  await clearLog();
  await app.typeKeys([keys.shift, '#']);
  await waitFor(async () => !(await rowIds()).includes(selected), { what: 'the trashed row' });
  await app.typeKeys('s');
  await waitFor(async () => (await changes()).length === 2, { what: 'two changes' });
  assert.deepEqual(await changes(), [
    ['trash', selected, null],
    ['modify', next, { addLabelIds: ['STARRED'] }],
  ]);
});

test('h opens the remind dialog; a preset stores the reminder, then archives', async () => {
  await blur();
  const selected = await selectedId();
  await clearLog();
  await app.typeKeys('h');
  await waitFor(() => app.named('[role=dialog]', 'Remind me'), { what: 'the remind dialog' });
  await app.typeKeys(keys.enter);
  await waitFor(async () => !(await rowIds()).includes(selected), { what: 'the reminded row' });
  const reminders = await waitFor(async () => {
    const list = await app.invoke('list_reminders', {});
    return list.length > 0 && list;
  });
  assert.equal(reminders[0].thread_id, selected);
  assert.ok(reminders[0].wake_at_ms > Date.now() + 50 * 60_000);
  await waitFor(async () => (await changes()).length === 1, { what: 'the archive' });
  assert.deepEqual(await changes(), [['modify', selected, { removeLabelIds: ['INBOX'] }]]);
  const toast = await waitFor(() =>
    app.execute('return document.querySelector(".reminder-toast")?.textContent ?? null;'),
  );
  assert.match(toast, /^You'll be reminded in 1 hour/);
});

test('/ searches and Enter opens the result in the reader', async () => {
  await blur();
  await app.typeKeys('/');
  await waitFor(() => app.named('input', 'Search'), { what: 'the search field' });
  await app.typeText('11');
  const result = await waitFor(
    () =>
      app.execute(
        'const rows = document.querySelectorAll("[aria-label=\'Search results\'] [role=option]"); return rows.length === 1 ? rows[0].textContent : null;',
      ),
    { what: 'one search result' },
  );
  assert.match(result, /Generated thread 11/);
  await app.typeKeys(keys.enter);
  await waitFor(async () => (await app.named('[role=dialog]', 'Search')) === null, {
    what: 'the dialog to close',
  });
  await waitFor(
    () =>
      app.execute(
        'return document.querySelector(".mail-list") === null && document.body.innerText.includes("Generated thread 11");',
      ),
    {
      what: 'the reader',
    },
  );
  await app.typeKeys(keys.escape);
});

test('Ctrl+K runs a palette entry', async () => {
  await app.pressSidebar('Inbox');
  await blur();
  await app.typeKeys([keys.control, 'k']);
  await waitFor(() => app.named('input', 'Commands'), { what: 'the palette' });
  await app.typeText('starred');
  assert.equal(await app.execute('return document.activeElement?.value ?? null;'), 'starred');
  await app.typeKeys(keys.enter);
  await waitFor(async () => (await listTitle()) === 'Starred', { what: 'the Starred list' });
});

test('a due reminder brings its thread back to the list without a reload', async () => {
  await app.pressSidebar('Inbox');
  await blur();
  const gone = await waitFor(selectedId, { what: 'a selected row' });
  await clearLog();
  await app.typeKeys('e');
  await waitFor(async () => !(await rowIds()).includes(gone), {
    what: 'the archived row to leave',
  });
  await waitFor(async () => (await changes()).length === 1, { what: 'the archive' });
  const [account] = await app.invoke('list_accounts', {});
  // A reminder for it, already due: the checker puts the thread back and tells the page.
  await app.invoke('set_reminder', {
    accountId: account.id,
    threadId: gone,
    wakeAtMs: Date.now() - 1000,
    subject: 'due',
  });
  await waitFor(async () => (await rowIds()).includes(gone), {
    timeout: 10_000,
    what: 'the thread back in the list',
  });
  const log = await gmailLog();
  assert.ok(
    log.some(
      (e) =>
        e.path.endsWith(`/threads/${gone}/modify`) && e.body.includes('"addLabelIds":["INBOX"]'),
    ),
  );
});

test('a torn reminders file is read as far as it goes, and the window says how many were lost', async () => {
  const [account] = await app.invoke('list_accounts', {});
  const kept = {
    account_id: account.id,
    thread_id: 'kept1',
    wake_at_ms: 4102444800000,
    subject: 'k',
  };
  const file = path.join(app.dataHome, 'com.brambleworks.inbox', 'reminders.json');
  await writeFile(file, `[${JSON.stringify(kept)},{"account_id":"${account.id}","thread_id":"lo`);
  await waitFor(
    () =>
      app.execute(
        "return document.body.innerText.includes('1 reminder could not be read: the reminders file was damaged.');",
      ),
    { timeout: 20_000, what: 'the notice of the unreadable reminder' },
  );
  const listed = await app.invoke('list_reminders');
  assert.deepEqual(
    listed.map((r) => r.thread_id),
    ['kept1'],
  );
  await app.invoke('remove_reminder', { threadId: 'kept1' });
});

// Enter opens the selected row in the reader, Escape goes back to the list.
async function readerKey(key, open) {
  await blur();
  await app.typeKeys(key);
  await waitFor(
    () =>
      app.execute('return (document.querySelector(".thread-reader") !== null) === arguments[0];', [
        open,
      ]),
    { what: open ? 'the reader' : 'the list again' },
  );
}

// The palette's rows where the window stands now; the palette is closed again after.
async function paletteLabels() {
  await blur();
  await app.typeKeys([keys.control, 'k']);
  await waitFor(() => app.named('[role=dialog]', 'Commands'), { what: 'the palette' });
  const labels = await app.execute(
    'return [...document.querySelectorAll(".palette-row-label")].map((e) => e.textContent);',
  );
  await app.typeKeys(keys.escape);
  await waitFor(async () => (await app.named('[role=dialog]', 'Commands')) === null, {
    what: 'the palette to close',
  });
  return labels;
}

const offersReply = (labels) => ['Reply', 'Forward'].filter((label) => labels.includes(label));

test('the palette offers Reply and Forward only over the list with a selected row', async () => {
  await app.pressSidebar('Agent');
  await waitFor(() => app.execute('return document.querySelector(".mail-list") === null;'), {
    what: 'the agent view',
  });
  assert.deepEqual(offersReply(await paletteLabels()), [], 'not on the agent page');

  await app.pressSidebar('Inbox');
  await waitFor(async () => (await selectedId()) !== null, { what: 'a selected row' });
  const labels = await paletteLabels();
  assert.deepEqual(offersReply(labels), ['Reply', 'Forward']);
  assert.equal(labels.indexOf('Forward') + 1, labels.indexOf('Compose'));

  await readerKey(keys.enter, true);
  assert.deepEqual(offersReply(await paletteLabels()), [], 'not over the reader');
  await readerKey(keys.escape, false);
});

// The rail under the content area as the next painted frame shows it: its box, the content
// area's, and each entry's edges and state.
const railNow = () =>
  app.executeAsync(`
    const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => {
    const rail = document.querySelector('.content-area > .shortcut-rail');
    const edges = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, right: r.right }; };
    const padding = parseFloat(getComputedStyle(rail).paddingRight);
    const report = {
      rail: edges(rail),
      inner: edges(rail).right - padding,
      area: edges(rail.closest('.content-area')),
      window: window.innerWidth,
      entries: [...rail.querySelectorAll('.shortcut-rail-entry')].map((e) => ({
        key: e.querySelector('kbd').textContent,
        shown: getComputedStyle(e).visibility !== 'hidden',
        ...edges(e),
      })),
    };
    done(report);
    }));`);

// Every shown chip lies wholly inside the rail, which lies inside the content area and the window;
// the ones left out are the last ones, and the first of them would not have fitted.
async function assertRailWhole(where, { all = false } = {}) {
  const { rail, inner, area, window: width, entries } = await railNow();
  assert.ok(
    rail.left >= area.left - 0.5 && rail.right <= area.right + 0.5,
    `${where}: rail in area`,
  );
  assert.ok(rail.left >= 0 && rail.right <= width + 0.5, `${where}: rail in the window`);
  const shown = entries.filter((e) => e.shown);
  assert.ok(shown.length > 0, `${where}: some hints shown`);
  for (const e of shown)
    assert.ok(e.left >= rail.left && e.right <= inner + 0.5, `${where}: "${e.key}" whole`);
  assert.deepEqual(
    entries.map((e) => e.shown),
    entries.map((_, i) => i < shown.length),
    `${where}: hints left out from the end`,
  );
  if (shown.length < entries.length)
    assert.ok(
      entries[shown.length].right > inner + 0.5,
      `${where}: the first left out did not fit`,
    );
  if (all) assert.equal(shown.length, entries.length, `${where}: every hint shown`);
  return shown.length;
}

async function assertListAndReaderRails(where) {
  await app.pressSidebar('Inbox');
  await waitFor(async () => (await selectedId()) !== null, { what: 'a selected row' });
  const list = await assertRailWhole(`${where}, list`);
  await readerKey(keys.enter, true);
  await assertRailWhole(`${where}, reader`);
  await readerKey(keys.escape, false);
  return list;
}

// The window at that size, once the page has taken it.
async function resizeWindow(width, height) {
  await app.setWindowRect({ width, height });
  await waitFor(() => app.execute('return window.innerWidth === arguments[0];', [width]), {
    what: `a ${width} px wide page`,
  });
}

test('hint rails never cut a chip: at 900 × 650, and beside the open workspace panel', async () => {
  await app.pressSidebar('Inbox');
  await assertRailWhole('1400 px', { all: true });
  try {
    await resizeWindow(900, 650);
    const narrow = await assertListAndReaderRails('900 px');
    assert.ok(narrow < 11, 'the list rail leaves hints out at 900 px');
    await app.press('button', 'Open sidebar');
    await waitFor(() => app.named('button', 'Collapse sidebar'), { what: 'the workspace panel' });
    await assertListAndReaderRails('900 px with the panel');
    await resizeWindow(1400, 900);
    await assertListAndReaderRails('1400 px with the panel');
    await app.press('button', 'Collapse sidebar');
  } finally {
    await resizeWindow(1400, 900);
  }
  await assertRailWhole('1400 px again', { all: true });
});

// New mail arrives as Gmail would have it: one message in a listed thread, or new threads.
const deliver = (body) => fakes.gmail.control('POST', '/_fake/deliver', body, token);
const focusedId = () => app.execute('return document.activeElement?.dataset?.threadId ?? null;');
const pollShows = (check, what) => waitFor(check, { timeout: 30_000, what: `a poll: ${what}` });

test('a poll moves a thread with a new message up; the selection and the focus stay on their thread', async () => {
  await app.pressSidebar('Inbox');
  await waitFor(selectedId, { what: 'a selected row' });
  // The keys act on the rows from the selected row, which holds the focus.
  await app.execute('document.querySelector(".thread-row[aria-selected=true]").focus(); return 1;');
  await app.typeKeys('k', 'k', 'j', 'j', 'j');
  const ids = await rowIds();
  const held = ids[3];
  assert.equal(await selectedId(), held);
  assert.deepEqual([await selectedId(), await focusedId()], [held, held]);

  // A thread below the selection moves to the top: the selected thread is a row further down.
  await deliver({ threadId: ids[5] });
  await pollShows(async () => (await rowIds())[0] === ids[5], 'the thread below on top');
  assert.deepEqual(await rowIds(), [ids[5], ...ids.filter((id) => id !== ids[5])]);
  assert.deepEqual([await selectedId(), await focusedId()], [held, held]);

  // The selected thread itself moves to the top, and j goes on from there.
  await deliver({ threadId: held });
  await pollShows(async () => (await rowIds())[0] === held, 'the selected thread on top');
  assert.deepEqual([await selectedId(), await focusedId()], [held, held]);
  await app.typeKeys('j');
  assert.deepEqual([await selectedId(), await focusedId()], [ids[5], ids[5]]);
});

test('e and # in the reader mark each thread they move on to as read', async () => {
  await app.pressSidebar('Inbox');
  const [first, second, third] = (await deliver({ count: 3 })).threadIds.reverse();
  await pollShows(async () => (await rowIds())[0] === first, 'the three new threads on top');
  assert.deepEqual((await rowIds()).slice(0, 3), [first, second, third]);
  await blur();
  await app.typeKeys('k', 'k', 'k', 'k', 'k', 'k');
  assert.equal(await selectedId(), first);
  await clearLog();
  await readerKey(keys.enter, true);
  await app.typeKeys('e');
  await waitFor(async () => (await changes()).length === 3, { what: 'read, archive, read' });
  await app.typeKeys([keys.shift, '#']);
  await waitFor(async () => (await changes()).length === 5, { what: 'trash, read' });
  // Each move asks for its change and the next thread's read at once: their order is Gmail's.
  const read = { removeLabelIds: ['UNREAD'] };
  const asked = (await changes()).map((change) => JSON.stringify(change));
  assert.deepEqual(
    [...asked].sort(),
    [
      ['modify', first, read],
      ['modify', first, { removeLabelIds: ['INBOX'] }],
      ['modify', second, read],
      ['trash', second, null],
      ['modify', third, read],
    ]
      .map((change) => JSON.stringify(change))
      .sort(),
  );
  assert.equal(asked[0], JSON.stringify(['modify', first, read]));
  await readerKey(keys.escape, false);
  assert.equal(await selectedId(), third);
  assert.equal(await isUnread(third), false);
});

test('e in the Starred list leaves the row there: the thread only leaves the Inbox', async () => {
  await app.pressSidebar('Starred');
  await waitFor(async () => (await listTitle()) === 'Starred', { what: 'the Starred list' });
  await waitFor(async () => (await rowIds()).length > 1, { what: 'starred rows' });
  await blur();
  const starred = await rowIds();
  await app.typeKeys('j');
  const archived = await selectedId();
  await clearLog();
  await app.typeKeys('e');
  await waitFor(async () => (await changes()).length === 1, { what: 'the archive' });
  assert.deepEqual(await changes(), [['modify', archived, { removeLabelIds: ['INBOX'] }]]);
  // Two lists since: the first one's answer is on screen once the second is asked for.
  await pollShows(
    async () =>
      (await gmailLog()).filter((e) => e.method === 'GET' && /labelIds=STARRED/.test(e.path))
        .length >= 2,
    'the Starred list listed twice',
  );
  assert.deepEqual(await rowIds(), starred);
  assert.equal(await selectedId(), archived);
  await app.pressSidebar('Inbox');
  await waitFor(async () => (await listTitle()) === 'Inbox', { what: 'the Inbox' });
  await waitFor(async () => !(await rowIds()).includes(archived), {
    what: 'the archived thread out of the Inbox',
  });
});

test('j walks past row 60 into the second page of an Inbox that grew past one page', async () => {
  await app.pressSidebar('Inbox');
  await waitFor(async () => (await listTitle()) === 'Inbox', { what: 'the Inbox' });
  const before = await rowIds();
  // Seventy at once: the ten that arrived first are on the second page, which no list held.
  const arrived = (await deliver({ count: 70 })).threadIds;
  const secondPage = arrived.slice(0, 10);
  await pollShows(async () => (await rowIds())[0] === arrived.at(-1), 'the new threads on top');
  assert.ok(secondPage.every((id) => !before.includes(id)));
  await clearLog();
  await blur();
  let selected = await selectedId();
  for (let presses = 0; !secondPage.includes(selected); presses += 10) {
    assert.ok(presses < 300, `j reached a thread of the second page (at ${selected})`);
    await app.typeKeys(...'jjjjjjjjjj');
    selected = await selectedId();
  }
  assert.ok((await rowIds()).indexOf(selected) >= 60, 'the thread is past row 60');
  const asked = (await gmailLog()).filter(
    (e) => e.method === 'GET' && /\/threads\?.*labelIds=INBOX/.test(e.path),
  );
  assert.ok(
    asked.some((e) => /pageToken=/.test(e.path)),
    'the second page was asked for',
  );
  const rows = await rowIds();
  assert.ok(
    secondPage.every((id) => rows.includes(id)),
    'every thread of the second page is listed',
  );
});
