// Keys act on what the focus shows, in the real window by keys alone on the shared mail stand-ins:
// a list row the focus comes to is the one the list's keys act on; each preview and the account
// menu hold their keys and the focus while open and give it back when they close; a link in a
// mail opens by Enter, shows where it goes, and the reader's keys still work from inside the mail;
// and a small window with the agent panel open keeps the subjects readable.
// The tests run in order and share the window.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { keys, showInbox, signedInApp, waitFor } from './harness.mjs';
import { browserLines } from './reader_fakes.mjs';

const arrowLeft = '\uE012';
const arrowUp = '\uE013';
const arrowDown = '\uE015';

const files = '18c0a1b2c3d4e503';
const logos = '18c0a1b2c3d4e502';
const news = '18c0a1b2c3d4e506';

let session;
let app;

// What has the focus: its tag, its accessible name or text, the thread row it is, and whether it
// is inside an open dialog or menu; for a focused mail frame, the focused link inside it.
const focused = () =>
  app.execute(`const e = document.activeElement;
    if (!e) return null;
    const inner = e.tagName === 'IFRAME' ? e.contentDocument?.activeElement : null;
    return { tag: e.tagName, name: e.getAttribute('aria-label') ?? e.textContent.trim(),
      row: e.dataset.threadId ?? null, role: e.getAttribute('role'),
      checked: e.getAttribute('aria-checked') ?? (e.type === 'checkbox' ? String(e.checked) : null),
      group: e.closest('[role=radiogroup]')?.getAttribute('aria-label') ?? null,
      inWizard: e.closest('.wizard') !== null,
      overlay: e.closest('[role=dialog], [role=menu]')?.getAttribute('aria-label') ?? null,
      link: inner?.tagName === 'A' ? inner.href : null };`);
const rows = () =>
  app.execute(`return [...document.querySelectorAll('.thread-row')].map((r) => ({
    id: r.dataset.threadId, selected: r.getAttribute('aria-selected') === 'true',
    starred: r.querySelector('.thread-row-star') !== null }));`);
const selectedRow = async () => (await rows()).find((r) => r.selected)?.id ?? null;
const onSelectedRow = async (f) => f?.row != null && f.row === (await selectedRow());
const readerOpen = () => app.execute('return document.querySelector(".thread-reader") !== null;');

// Presses Tab (with Shift when `back`) until `wanted(focused)` holds, at most `limit` times.
async function tabUntil(wanted, { limit = 80, back = false } = {}) {
  const met = [];
  for (let step = 0; step < limit; step += 1) {
    await app.typeKeys(back ? [keys.shift, keys.tab] : keys.tab);
    const now = await focused();
    met.push(now);
    if (now && wanted(now)) return now;
  }
  throw new Error(`Tab never reached it: ${JSON.stringify(met.map((f) => f?.name))}`);
}

// Tab until `wanted(focused)` holds, unless it already does.
async function reach(wanted, options) {
  const now = await focused();
  return now && wanted(now) ? now : tabUntil(wanted, options);
}

// The list shown, its first row selected and focused.
async function listWithFocusOnFirstRow() {
  await showInbox(app, { rows: 6 });
  await app.execute('document.querySelector(".thread-row").focus(); return true;');
  await waitFor(async () => (await selectedRow()) === (await rows())[0].id, {
    what: 'the first row selected',
  });
}

// Opens the thread by keys from the list: j until its row is selected, then Enter.
async function openByKeys(threadId) {
  await listWithFocusOnFirstRow();
  for (let step = 0; step < 20 && (await selectedRow()) !== threadId; step += 1)
    await app.typeKeys('j');
  assert.equal(await selectedRow(), threadId);
  await app.typeKeys(keys.enter);
  await waitFor(readerOpen, { what: `the reader of ${threadId}` });
  await waitFor(async () => (await focused())?.name === 'Thread', {
    what: 'the focus on the thread',
  });
}

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-focus-keys-',
    account: { email: 'me@example.com', name: 'Me Example' },
    size: { width: 1280, height: 800 },
  });
  ({ app } = session);
});

after(() => session?.stop());

test('the first screen after sign-in, the agent home, has the focus on its one control', async () => {
  await waitFor(async () => (await focused())?.name === 'Configure your agent', {
    timeout: 30_000,
    what: 'the focus on "Configure your agent"',
  });
});

test('the list is one Tab stop, and its keys act on the row the focus ring shows', async () => {
  await listWithFocusOnFirstRow();
  const before = await rows();
  const third = before[2].id;
  await app.typeKeys(arrowDown, 'j');
  assert.deepEqual([(await focused()).row, await selectedRow()], [third, third]);
  // Tab leaves the list at once, Shift+Tab comes back to the selected row.
  await app.typeKeys(keys.tab);
  assert.equal((await focused()).row, null, 'Tab leaves the list');
  await app.typeKeys([keys.shift, keys.tab]);
  assert.equal((await focused()).row, third, 'Shift+Tab comes back to the selected row');
  assert.equal(
    await app.execute(
      'return [...document.querySelectorAll(".thread-row")].filter((r) => r.tabIndex === 0).length;',
    ),
    1,
    'one row in the Tab order',
  );
  await app.typeKeys('s');
  await waitFor(
    async () => (await rows()).find((r) => r.id === third).starred !== before[2].starred,
    {
      what: 'the focused row starred or unstarred',
    },
  );
  assert.equal((await rows())[0].starred, before[0].starred, 'the first row is left alone');
  // j takes the focus along; e archives the focused row and the focus goes to the one after it.
  await app.typeKeys('j');
  const fourth = before[3].id;
  assert.deepEqual([(await focused()).row, await selectedRow()], [fourth, fourth]);
  await app.typeKeys('e');
  await waitFor(async () => !(await rows()).some((r) => r.id === fourth), {
    what: 'the focused row archived',
  });
  const now = await focused();
  assert.equal(now.row, before[4].id);
  assert.equal(await selectedRow(), before[4].id);
});

// Each overlay: how it opens, the keys that must close it (each from a fresh opening), and what
// the focus is on before it opens and after it closes.
const overlays = [
  {
    name: 'the PDF preview, after one Tab into it',
    label: 'résumé.pdf',
    async open() {
      await reach((f) => f.tag === 'BUTTON' && f.name.includes('résumé.pdf'));
      await app.typeKeys(keys.enter);
      await waitFor(
        () =>
          app.execute(
            "return document.activeElement?.classList.contains('attachment-preview-pdf');",
          ),
        { what: 'the PDF frame to take the focus' },
      );
      await app.typeKeys(keys.tab);
    },
    thread: files,
    closers: [keys.escape, keys.backspace, arrowLeft],
  },
  {
    name: 'the image preview',
    label: 'unused.png',
    async open() {
      await reach((f) => f.tag === 'BUTTON' && f.name.includes('unused.png'));
      await app.typeKeys(keys.enter);
      await waitFor(async () => (await focused())?.overlay === 'unused.png', {
        what: 'the focus in the preview',
      });
    },
    thread: logos,
    closers: [keys.escape, keys.backspace, arrowLeft],
  },
  {
    name: 'the account menu',
    label: 'Accounts',
    async open() {
      await reach((f) => f.name === 'Account me@example.com', { back: true });
      await app.typeKeys(keys.enter);
      await waitFor(async () => (await focused())?.overlay === 'Accounts', {
        what: 'the focus in the menu',
      });
    },
    thread: null,
    closers: [keys.escape],
  },
];

for (const overlay of overlays) {
  test(`${overlay.name} holds its keys and the focus, and gives the focus back`, async () => {
    if (overlay.thread) await openByKeys(overlay.thread);
    else await listWithFocusOnFirstRow();
    const listBefore = await rows();
    const selectedBefore = await selectedRow();
    const overlayShown = () =>
      app.execute(
        `return [...document.querySelectorAll('[role=dialog], [role=menu]')].some(
           (e) => e.getAttribute('aria-label') === arguments[0]);`,
        [overlay.label],
      );

    for (const closer of overlay.closers) {
      await overlay.open();
      // The keys of the view behind, and Tab both ways: the overlay stays, the focus in it.
      for (const press of ['j', 's', 'e', '/', arrowDown, arrowUp, keys.tab, keys.tab, keys.tab]) {
        await app.typeKeys(press);
        const now = await focused();
        assert.ok(
          await overlayShown(),
          `${overlay.label} still open after ${JSON.stringify(press)}`,
        );
        assert.equal(
          now.overlay,
          overlay.label,
          `the focus stays inside after ${JSON.stringify(press)}: ${JSON.stringify(now)}`,
        );
      }
      await app.typeKeys([keys.shift, keys.tab]);
      assert.equal((await focused()).overlay, overlay.label);
      assert.equal(
        await app.execute(
          'return document.querySelector("[role=dialog][aria-label=Search]") !== null;',
        ),
        false,
        'no search behind',
      );

      await app.typeKeys(closer);
      await waitFor(async () => !(await overlayShown()), {
        what: `${overlay.label} closed by ${JSON.stringify(closer)}`,
      });
      const back = await waitFor(
        async () => {
          const now = await focused();
          return now && now.tag === 'BUTTON' && now.name !== '' && now;
        },
        { what: 'the focus back on a button' },
      );
      if (overlay.thread) assert.match(back.name, new RegExp(overlay.label.replace('.', '\\.')));
      else assert.equal(back.name, 'Account me@example.com');
    }
    if (overlay.thread) assert.equal(await readerOpen(), true, 'the reader stays');
    else {
      assert.equal(await selectedRow(), selectedBefore, 'the selection did not move behind');
      assert.deepEqual(await rows(), listBefore, 'no row starred or archived behind');
    }
  });
}

test('a link in a mail: its target shows, Enter opens it, and the reader keys work from the mail', async () => {
  await openByKeys(news);
  const link = await tabUntil((f) => f.link !== null);
  assert.equal(link.link, 'https://news.example.com/view?u=42');
  assert.equal(
    await app.execute('return document.querySelector(".email-frame-link")?.textContent ?? null;'),
    'https://news.example.com/view?u=42',
  );
  const opened = async () =>
    (await browserLines(session.fakes.browserLog)).filter((line) => line.startsWith('open '));
  const openedBefore = (await opened()).length;
  await app.typeKeys(keys.enter);
  const now = await waitFor(
    async () => {
      const lines = await opened();
      return lines.length > openedBefore && lines.slice(openedBefore);
    },
    { what: 'the link opened' },
  );
  assert.ok(
    now.some((line) => line.includes('https://news.example.com/view?u=42')),
    JSON.stringify(now),
  );
  assert.equal((await focused()).link, 'https://news.example.com/view?u=42');

  // Ctrl+K from inside the mail opens the palette; its Escape closes it.
  await app.typeKeys([keys.control, 'k']);
  await waitFor(() => app.named('[role=dialog]', 'Commands'), { what: 'the palette' });
  await app.typeKeys(keys.escape);
  await waitFor(async () => (await app.named('[role=dialog]', 'Commands')) === null, {
    what: 'the palette to close',
  });
  // The reader's Escape, pressed on the link in the mail.
  if ((await focused()).link === null) await tabUntil((f) => f.link !== null);
  await app.typeKeys(keys.escape);
  await waitFor(async () => !(await readerOpen()), { what: 'the reader to close' });
});

test('at 900 × 650 with the agent panel open, every subject stays readable', async () => {
  await app.setWindowRect({ width: 900, height: 650 });
  await showInbox(app, { rows: 3 });
  await app.press('button', 'Open sidebar');
  await waitFor(() => app.execute('return document.querySelector(".workspace-tabs") !== null;'), {
    what: 'the agent panel',
  });
  const widths = await waitFor(
    () =>
      app.execute(`const rows = [...document.querySelectorAll('.thread-row')];
        return rows.length > 0 && { list: document.querySelector('.mail-list').clientWidth,
          subjects: rows.map((r) => {
            const subject = r.querySelector('.thread-row-text > span').getBoundingClientRect();
            const box = r.querySelector('.thread-row-text').getBoundingClientRect();
            return { text: r.querySelector('.thread-row-text > span').textContent,
              shown: Math.min(subject.right, box.right) - subject.left, whole: subject.width };
          }) };`),
    { what: 'the rows beside the panel' },
  );
  console.log(`list ${widths.list} px wide beside the panel`);
  for (const subject of widths.subjects) {
    // Readable: the whole subject, or at least ten characters' room of it.
    assert.ok(
      subject.shown >= Math.min(subject.whole, 70),
      `${JSON.stringify(subject.text)} shown in ${subject.shown} px of ${subject.whole}`,
    );
  }
});

// Runs the palette's row named `name`, typed into it.
async function fromPalette(name) {
  await app.typeKeys([keys.control, 'k']);
  await waitFor(() => app.named('[role=dialog]', 'Commands'), { what: 'the palette' });
  await app.typeText(name);
  await app.typeKeys(keys.enter);
}
const dialogShown = (name) => app.named('[role=dialog]', name);

// Each step by keys, and the control the focus must be on after it: never the page.
const focusSteps = [
  {
    name: 'Escape out of a reader',
    async run() {
      await openByKeys(files);
      await app.typeKeys(keys.escape);
    },
    lands: async (f) => f.row === files && (await onSelectedRow(f)),
    where: "the list's selected row, the thread's",
  },
  {
    name: 'Enter on "Collapse sidebar"',
    async run() {
      await reach((f) => f.name === 'Collapse sidebar');
      await app.typeKeys(keys.enter);
    },
    lands: onSelectedRow,
    where: "the list's selected row",
  },
  {
    name: 'Enter on "Open sidebar"',
    async run() {
      await reach((f) => f.name === 'Open sidebar', { back: true });
      await app.typeKeys(keys.enter);
    },
    lands: onSelectedRow,
    where: "the list's selected row",
  },
  {
    name: 'a download',
    async run() {
      await openByKeys(files);
      await reach((f) => f.name === 'Download résumé.pdf');
      await app.typeKeys(keys.enter);
      await waitFor(
        () => app.execute('return document.querySelector(".download-toast") !== null;'),
        {
          timeout: 15_000,
          what: 'the download notice',
        },
      );
    },
    lands: (f) => f.name === 'Download résumé.pdf',
    where: 'the download button',
  },
  {
    name: 'closing the update dialog',
    async run() {
      await app.typeKeys(keys.escape);
      await waitFor(async () => !(await readerOpen()), { what: 'the list' });
      await fromPalette('check for updates');
      await waitFor(() => dialogShown('Update'), { what: 'the update dialog' });
      await app.typeKeys(keys.escape);
      await waitFor(async () => (await dialogShown('Update')) === null, {
        what: 'the update dialog to close',
      });
    },
    lands: onSelectedRow,
    where: "the list's selected row",
  },
  {
    name: 'Save Draft in "Save draft?"',
    async run() {
      await app.typeKeys('c');
      await waitFor(async () => (await focused())?.name === 'To', { what: 'the focus in To' });
      await app.typeText('kim@example.org');
      await app.typeKeys(keys.tab, keys.escape);
      await waitFor(() => dialogShown('Save draft?'), { what: 'the question' });
      await reach((f) => f.name === 'Save Draft');
      await app.typeKeys(keys.enter);
      await waitFor(async () => (await dialogShown('Save draft?')) === null, {
        what: 'the question to close',
      });
    },
    lands: onSelectedRow,
    where: "the list's selected row",
  },
  {
    name: 'Delete in "Delete label?"',
    async run() {
      await reach((f) => f.name === 'Label actions for Projects/Q1 plan', { back: true });
      await app.typeKeys(keys.enter);
      await waitFor(async () => (await focused())?.name === 'Rename', { what: 'the label menu' });
      await app.typeKeys(arrowDown, keys.enter);
      await waitFor(() => dialogShown('Delete label?'), { what: 'the question' });
      await reach((f) => f.name === 'Delete');
      await app.typeKeys(keys.enter);
      await waitFor(async () => (await dialogShown('Delete label?')) === null, {
        what: 'the label deleted',
      });
    },
    lands: onSelectedRow,
    where: "the list's selected row",
  },
  {
    name: "the palette's Settings",
    run: () => fromPalette('settings'),
    lands: (f) => f.name === 'Account',
    where: 'the settings section shown',
  },
  {
    name: "the palette's Agent",
    run: () => fromPalette('agent'),
    lands: (f) => f.name === 'Configure your agent',
    where: "the agent home's one control",
  },
];

test('after each step by keys the focus is on the control the keys act on', async () => {
  await app.setWindowRect({ width: 1280, height: 800 });
  for (const step of focusSteps) {
    await step.run();
    await waitFor(
      async () => {
        const now = await focused();
        return now !== null && now.tag !== 'BODY' && (await step.lands(now));
      },
      { what: `after ${step.name}, the focus on ${step.where}` },
    ).catch(async (error) => {
      error.message += `; it is on ${JSON.stringify(await focused())}`;
      throw error;
    });
  }
});

test('the agent setup by keys: the focus on its first control, each radio group one Tab stop moved by arrows, and on the agent home after Save', async () => {
  await reach((f) => f.name === 'Configure your agent');
  await app.typeKeys(keys.enter);
  const first = await waitFor(
    async () => {
      const now = await focused();
      return now?.inWizard && now;
    },
    { what: 'the focus in the wizard' },
  );
  assert.equal(first.checked !== null, true, `on its first option: ${JSON.stringify(first)}`);
  await reach((f) => f.name === 'Next');
  await app.typeKeys(keys.enter, keys.enter);
  await waitFor(() => app.named('[role=radiogroup]', 'Check frequency'), {
    what: 'the schedule step',
  });
  const chosen = await reach((f) => f.role === 'radio', { back: true });
  assert.deepEqual([chosen.group, chosen.checked], ['Inference', 'true']);
  const frequency = await tabUntil((f) => f.role === 'radio', { back: true });
  assert.deepEqual(
    [frequency.group, frequency.checked],
    ['Check frequency', 'true'],
    'Shift+Tab from one group lands on the chosen option of the one before',
  );
  for (const arrow of [arrowDown, arrowUp]) {
    const before = await focused();
    await app.typeKeys(arrow);
    const now = await focused();
    assert.equal(now.group, 'Check frequency');
    assert.notEqual(now.name, before.name, `${JSON.stringify(arrow)} moves to another option`);
    assert.equal(now.checked, 'true', 'and chooses it');
  }
  assert.equal(
    await app.execute(
      "return document.querySelectorAll(\"[role=radiogroup][aria-label='Check frequency'] [role=radio][tabindex='0']\").length;",
    ),
    1,
  );
  await reach((f) => f.name === 'Save');
  await app.typeKeys(keys.enter);
  await waitFor(async () => (await focused())?.inWizard === false, { what: 'the wizard saved' });
  await waitFor(async () => (await focused())?.name === 'Agent', {
    what: 'the focus on the agent home',
  });
});

// Beside the panel, threads with an HTML mail, attachments, and a long sender with a Reply-To.
const besidePanel = [news, files, '18c0a1b2c3d4e50b'];

test('beside the open agent panel the reader keeps its subject and dates readable and nothing scrolls sideways', async () => {
  await app.setWindowRect({ width: 1200, height: 800 });
  await showInbox(app, { rows: 6 });
  const open = await app.named('button', 'Open sidebar');
  if (open) {
    await app.execute('document.querySelector(".thread-row").focus(); return true;');
    await reach((f) => f.name === 'Open sidebar', { back: true });
    await app.typeKeys(keys.enter);
  }
  const layout = () =>
    app.execute(`const area = document.querySelector('.thread-reader-scroll');
      const subject = document.querySelector('.thread-reader-subject');
      if (!area || !subject) return null;
      const box = area.getBoundingClientRect();
      return {
        panel: document.querySelector('.workspace-tabs') !== null,
        sideways: [area, document.querySelector('.thread-reader'), document.scrollingElement]
          .filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.className || e.tagName),
        subject: { text: subject.textContent, shown: subject.clientWidth, whole: subject.scrollWidth },
        dates: [...document.querySelectorAll('.message-card-date')].map((d) => {
          const r = d.getBoundingClientRect();
          return { text: d.textContent, inside: r.left >= box.left - 0.5 && r.right <= box.right + 0.5,
            whole: d.scrollWidth <= d.clientWidth + 1 };
        }),
      };`);
  const sizes = [
    { width: 1200, height: 800 },
    { width: 1024, height: 768 },
    { width: 900, height: 650 },
    { width: 800, height: 600 },
  ];
  for (const thread of besidePanel) {
    await app.setWindowRect(sizes[0]);
    await openByKeys(thread);
    for (const size of sizes) {
      await app.setWindowRect(size);
      const at = `${thread} at ${size.width} × ${size.height}`;
      const now = await waitFor(
        async () => {
          const shown = await layout();
          return shown?.dates.length > 0 && shown;
        },
        { what: `the reader of ${at}` },
      );
      console.log(`${at}: ${JSON.stringify(now)}`);
      if (!now.panel) continue;
      assert.deepEqual(now.sideways, [], `nothing scrolls sideways: ${at}`);
      // Readable: the whole subject, or some twenty characters of it.
      assert.ok(
        now.subject.shown >= Math.min(now.subject.whole, 160),
        `${JSON.stringify(now.subject.text)} shown in ${now.subject.shown} px of ${now.subject.whole}: ${at}`,
      );
      for (const date of now.dates)
        assert.deepEqual([date.inside, date.whole], [true, true], `${date.text} whole: ${at}`);
    }
    await app.typeKeys(keys.escape);
    await waitFor(async () => !(await readerOpen()), { what: 'the list again' });
  }
});
