// The demo in the real window, started as scripts/lib/demo.mjs starts it, with a recording xdg-open
// after the demo's own on PATH (where the user's would be): Connect Gmail signs in through the
// stand-in consent without any browser, the demo mailbox shows, the newsletter's inline images
// come from the mail itself, and a link clicked in a mail reaches the next opener.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { startDemoFakes } from '../../scripts/lib/demo.mjs';
import { elementKey, scratchFolder, showInbox, startApp, waitFor } from './harness.mjs';
import { browserLines, openThread } from './reader_fakes.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const recordingOpenerDir = path.join(repo, 'tests/fakes/recording-opener');
const newsletterThread = '18a0000000000000';

let scratch;
let demo;
let app;

before(async () => {
  scratch = await scratchFolder('tallowmere-demo-');
  demo = await startDemoFakes(scratch, {
    searchPath: `${recordingOpenerDir}:${process.env.PATH}`,
  });
  app = await startApp({ env: demo.environment });
  await app.setWindowRect({ width: 1400, height: 1000 });
});

after(async () => {
  await app?.quit();
  demo?.fakes.stop();
});

test('Connect Gmail signs in to the demo mailbox without a browser', async () => {
  await app.press('button', 'Connect Gmail');
  await waitFor(
    () =>
      app.execute(
        'return document.querySelector(".account-card")?.getAttribute("aria-label") === "Account demo@example.com";',
      ),
    { timeout: 30_000, what: 'the demo account' },
  );
  await showInbox(app, { rows: 40 });

  const text = await app.execute('return document.body.innerText;');
  for (const shown of ['The Weekly Byte', 'Coffee on Thursday?', 'Boarding pass: Lisbon'])
    assert.ok(text.includes(shown), `"${shown}" is listed`);
  // The consent page was followed by the demo's opener; nothing reached the user's.
  assert.deepEqual(await app.openedLinks(), []);
  assert.equal((await browserLines(demo.fakes.browserLog)).length, 1);
  await app.screenshot('demo-inbox.png');
});

test('the newsletter shows its inline images and its links open in the next opener', async () => {
  await openThread(app, newsletterThread);
  const frameImages = () =>
    app.execute(
      `const doc = document.querySelector('.email-frame iframe').contentDocument;
       return [...doc.images].map((i) => i.complete && i.naturalWidth);`,
    );
  assert.deepEqual(
    await waitFor(
      async () => {
        const widths = await frameImages();
        return widths.length === 2 && widths.every((w) => w > 0) && widths;
      },
      { what: 'the inline images' },
    ),
    [60, 16],
  );

  const frame = await app.execute("return document.querySelector('.email-frame iframe');");
  await app.switchToFrame(frame[elementKey]);
  try {
    const link = await app.findElement('a[href="https://example.com/weekly/keys"]');
    await app.click(link);
  } finally {
    await app.switchToParentFrame();
  }
  const opened = await waitFor(
    async () => (await app.openedLinks()).length > 0 && app.openedLinks(),
    {
      what: 'the link to reach the opener',
    },
  );
  assert.deepEqual(opened, [['https://example.com/weekly/keys']]);
  await app.screenshot('demo-newsletter.png');
});
