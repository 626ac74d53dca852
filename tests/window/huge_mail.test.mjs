// A mail of 60,000 small tables (4.4 MB) in the real window: the reader shows its first piece with
// "Show the whole message", the reader's keys answer while it is open, the unsubscribe link after
// the last table is found, and the whole message arrives on request with the keys still answering.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { showInbox, signedInApp, waitFor } from './harness.mjs';
import { closeThread } from './reader_fakes.mjs';

let session;
let app;

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-huge-mail-',
    async prepare({ fakes }) {
      await fakes.gmail.control('POST', '/_fake/mailbox', {
        email: 'huge@example.com',
        hugeMailTables: 60_000,
      });
    },
    account: { email: 'huge@example.com', name: 'Huge Mail' },
    size: { width: 1400, height: 1000 },
  });
  ({ app } = session);
  await showInbox(app);
});

after(() => session?.stop());

// The frame's tables, whether the end marker is in it, and how many pieces are still to come.
const frameState = () =>
  app.execute(
    `const doc = document.querySelector('.email-frame iframe')?.contentDocument;
     const box = document.querySelector('.email-frame');
     return {
       shown: document.querySelector('.email-frame-inner')?.style.opacity === '1',
       tables: doc?.querySelectorAll('table.t').length ?? 0,
       end: doc?.getElementById('huge-end') != null,
       left: box?.dataset.piecesLeft ?? null,
     };`,
  );

const openHugeMail = async () => {
  await app.pressFound('return document.querySelector(".thread-row");', [], { what: 'the row' });
  await waitFor(async () => (await frameState()).shown, {
    timeout: 60_000,
    what: 'the mail frame to show',
  });
};

test('the mail opens clipped, with its link found and the reader keys answering', async () => {
  await openHugeMail();
  const clipped = await frameState();
  assert.ok(clipped.tables > 0 && clipped.tables < 60_000, `${clipped.tables} tables shown`);
  assert.equal(clipped.end, false);
  assert.ok(await app.named('.email-frame-whole', 'Show the whole message'));
  await waitFor(() => app.named('.message-card-unsubscribe-button', 'Unsubscribe'), {
    timeout: 60_000,
    what: 'the unsubscribe link after the last table',
  });
  await closeThread(app);
  await openHugeMail();
});

test('the whole message comes in pieces while the keys still answer', async () => {
  await app.press('.email-frame-whole', 'Show the whole message');
  // A key pressed while the pieces arrive is answered: r opens the reply box.
  await app.typeKeys('r');
  await waitFor(() => app.execute('return document.querySelector(".inline-box") !== null;'), {
    timeout: 60_000,
    what: 'the reply box',
  });
  await waitFor(
    async () => {
      const state = await frameState();
      return state.end && state.left === null;
    },
    { timeout: 120_000, interval: 500, what: 'the whole message' },
  );
  assert.equal((await frameState()).tables, 60_000);
  assert.equal(await app.named('.email-frame-whole', 'Show the whole message'), null);
});
