// A mail of many large remote images in the real window: the frame shows them from the core's
// cache (a mail-image: src, never their bytes in the page) up to the mail's budget; the rest keep
// their placeholders until "Load more images", which shows them without a second download, and
// the thread opened again shows them without one either. Hostile mails beside it: small files
// that decode to huge bitmaps are refused and their placeholders say why; one style of forty
// endless backgrounds costs the budget what each read; pages of HTML sent as images are dropped at
// their first bytes; and four hundred tiny images take no more than the fetches a budget allows.
//
// Needs a session bus with an unlocked keyring (run-window.sh). Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { elementKey, showInbox, signedInApp, waitFor } from './harness.mjs';
import { startLargeImages } from './large_images.mjs';
import { closeThread, openThread } from './reader_fakes.mjs';

const thread = '1900000000000000';
const [bombThread, styleThread, htmlThread, tinyThread] = [1, 2, 3, 4].map((n) =>
  (BigInt(`0x${thread}`) + BigInt(n)).toString(16),
);
const count = 8;
// Each costs its 6 MiB and the 8 MiB bitmap it decodes to: five of them pass the page's 64 MiB.
const imageBytes = 6 * 1024 * 1024;
const tinyCount = 400;

const repeat = (n, write) => Array.from({ length: n }, (_, i) => write(i)).join('');
const hostileMails = (origin) => [
  {
    subject: 'Bitmap bombs',
    html: repeat(
      10,
      (i) => `<img class="remote" src="${origin}/bomb/${i}.png" width="90" height="90">`,
    ),
  },
  {
    subject: 'One style of many backgrounds',
    html: `<div id="styled" style="width:90px;height:90px;background:${repeat(40, (i) => `${i ? ', ' : ''}url(${origin}/endless/${i}.png)`)}"></div>`,
  },
  {
    subject: 'Pages sent as images',
    html: repeat(
      40,
      (i) => `<img class="remote" src="${origin}/html/${i}.png" width="9" height="9">`,
    ),
  },
  {
    subject: 'Many tiny images',
    html: repeat(
      tinyCount,
      (i) => `<img class="remote" src="${origin}/tiny/${i}.png" width="2" height="2">`,
    ),
  },
];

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
        remoteImages: { origin: images.origin, count, mails: hostileMails(images.origin) },
      });
    },
  });
  app = session.app;
  await showInbox(app, { rows: 5 });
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
  // Which five depends on which answers first; the other three keep their placeholders.
  const first = await settled(5);
  assert.deepEqual([...first].sort(), [...Array(5).fill('shown'), ...Array(3).fill('waiting')]);
  assert.ok(await moreButton(), 'the way to load more');

  await app.click((await moreButton())[elementKey]);
  assert.deepEqual(await settled(count), Array(count).fill('shown'));
  await waitFor(async () => (await moreButton()) === null, { what: 'the button to go' });
  // The ones held back came from the core's cache: each image was downloaded once.
  assert.equal(images.requests().length, count, images.requests().join(' '));

  await closeThread(app);
  await openThread(app, thread);
  await settled(5);
  assert.equal(images.requests().length, count, 'the thread opened again downloads nothing');
  await closeThread(app);
});

const asked = (kind) => images.requests().filter((path) => path.startsWith(`/${kind}/`)).length;
const frameImages = (script) =>
  app.execute(
    `const doc = document.querySelector('.email-frame iframe').contentDocument;
     return ${script};`,
  );

test('small files that decode to huge bitmaps are not shown, and their placeholders say why', async () => {
  await openThread(app, bombThread);
  const words = 'Image not shown: at 12,000 × 12,000 pixels it is larger than a mail may show.';
  await waitFor(
    async () =>
      (await frameImages(`[...doc.querySelectorAll('img.remote')].map((img) => img.title)`)).every(
        (title) => title === words,
      ),
    { timeout: 30_000, what: 'every placeholder to say why its image is not shown' },
  );
  assert.equal(asked('bomb'), 10);
  assert.equal(
    await frameImages(
      `[...doc.querySelectorAll('img.remote')].filter((img) => img.src.startsWith('mail-image:')).length`,
    ),
    0,
  );
  await closeThread(app);
});

test('one style of forty endless backgrounds stops once what they read spends the budget', async () => {
  await openThread(app, styleThread);
  await waitFor(async () => (await moreButton()) !== null, {
    timeout: 60_000,
    what: '"Load more images" once the failed backgrounds spent the budget',
  });
  // Each read up to the 15 MiB cap: five spend the 64 MiB, and at most six were under way.
  const fetched = asked('endless');
  assert.ok(fetched >= 5 && fetched <= 11, `${fetched} backgrounds fetched`);
  await closeThread(app);
});

test('pages of HTML sent as images are each asked for once and show nothing', async () => {
  await openThread(app, htmlThread);
  await waitFor(async () => asked('html') === 40, {
    timeout: 60_000,
    what: 'all forty, each dropped at its first bytes so the budget lasts',
  });
  assert.equal(
    await frameImages(
      `[...doc.querySelectorAll('img.remote')].filter((img) => img.src.startsWith('mail-image:')).length`,
    ),
    0,
  );
  await closeThread(app);
});

test('four hundred tiny images take the fetches of one budget, and "Load more images" the rest', async () => {
  await openThread(app, tinyThread);
  const shownTiny = () =>
    frameImages(
      `[...doc.querySelectorAll('img.remote')].filter((img) => img.src.startsWith('mail-image:') && img.complete).length`,
    );
  await waitFor(async () => (await moreButton()) !== null && (await shownTiny()) === 300, {
    timeout: 60_000,
    what: '300 tiny images shown and the way to load more',
  });
  assert.equal(asked('tiny'), 300);
  await app.click((await moreButton())[elementKey]);
  await waitFor(async () => (await shownTiny()) === tinyCount, {
    timeout: 60_000,
    what: `all ${tinyCount} tiny images`,
  });
  assert.equal(asked('tiny'), tinyCount);
});
