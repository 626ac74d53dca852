// A mail of many large remote images in the real window: the frame shows them from the core's
// cache (a mail-image: src, never their bytes in the page) up to the mail's budget; the rest keep
// their placeholders until "Load more images", which shows them without a second download, and
// the thread opened again shows them without one either.
//
// Needs a session bus with an unlocked keyring (run-window.sh). Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { elementKey, showInbox, signedInApp, waitFor } from './harness.mjs';
import { startLargeImages } from './large_images.mjs';
import { closeThread, openThread } from './reader_fakes.mjs';

const thread = '1900000000000000';
const count = 8;
const imageBytes = 6 * 1024 * 1024; // four of them pass the page's 20 MiB a mail

let images;
let session;
let app;

before(async () => {
  images = await startLargeImages(imageBytes);
  session = await signedInApp({
    scratchPrefix: 'tallowmere-mail-images-',
    account: { email: 'images@example.com', name: 'Image Reader' },
    env: { TALLOWMERE_TEST_ALLOW_LOOPBACK: '1' },
    prepare: async ({ fakes }) => {
      await fakes.gmail.control('POST', '/_fake/mailbox', {
        email: 'images@example.com',
        remoteImages: { origin: images.origin, count },
      });
    },
  });
  app = session.app;
  await showInbox(app, { rows: 1 });
});

after(async () => {
  await session?.stop();
  await images?.close();
});

// What each image of the mail shows: 'shown' (a decoded picture from the core), 'waiting' (the
// placeholder), or what else its src is.
const imageStates = () =>
  app.execute(
    `const doc = document.querySelector('.email-frame iframe').contentDocument;
     return [...doc.querySelectorAll('img.remote')].map((img) => {
       if (img.src.startsWith('mail-image:')) return img.complete && img.naturalWidth > 1 ? 'shown' : 'loading';
       if (img.src.startsWith('data:image/gif')) return 'waiting';
       return img.src.slice(0, 40);
     });`,
  );

const moreButton = () =>
  app.execute(
    `return [...document.querySelectorAll('button')].find((b) => b.textContent === 'Load more images') ?? null;`,
  );

const settled = async (shown) => {
  let last = [];
  await waitFor(
    async () => {
      last = await imageStates();
      return last.filter((s) => s === 'shown').length === shown && !last.includes('loading');
    },
    { timeout: 30_000, what: `${shown} images shown` },
  ).catch((error) => {
    throw new Error(`${error.message} (last seen: ${last.join(', ')})`);
  });
  return imageStates();
};

test('the budget shows the first images, and "Load more images" the rest without a second download', async () => {
  await openThread(app, thread);
  // Which four depends on which answers first; the other four keep their placeholders.
  const first = await settled(4);
  assert.deepEqual([...first].sort(), [...Array(4).fill('shown'), ...Array(4).fill('waiting')]);
  assert.ok(await moreButton(), 'the way to load more');

  await app.click((await moreButton())[elementKey]);
  assert.deepEqual(await settled(count), Array(count).fill('shown'));
  await waitFor(async () => (await moreButton()) === null, { what: 'the button to go' });
  // The ones held back came from the core's cache: each image was downloaded once.
  assert.equal(images.requests().length, count, images.requests().join(' '));

  await closeThread(app);
  await openThread(app, thread);
  await settled(4);
  assert.equal(images.requests().length, count, 'the thread opened again downloads nothing');
});
