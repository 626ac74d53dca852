// The reader's real-window tests share this start: the shared mail stand-ins, the image fake (in
// the fake_gmail_modify program, which prints one line per image request) and a signed-in window
// showing the inbox of the reader's seeded mailbox, whose remote images point at the image fake.
import {
  showInbox,
  signIn,
  startApp,
  startHttpsFakes,
  startMailFakes,
  waitFor,
} from './harness.mjs';

// `env` is added to the program's environment. Resolves with {app, fakes, images, stop()}, where
// images.requests() gives [{path, userAgent}] of every image request so far.
export async function startReader(scratch, env = {}) {
  const imageFake = await startHttpsFakes(scratch);
  const fakes = await startMailFakes(scratch);
  let app;
  const stop = async () => {
    await app?.quit();
    fakes.stop();
    imageFake.stop();
  };
  try {
    const imagesOrigin = `http://127.0.0.1:${imageFake.printed('images')}`;
    await fakes.gmail.control('POST', '/_fake/mailbox', {
      email: 'reader@example.com',
      readerImages: imagesOrigin,
    });
    await fakes.signInAs('reader@example.com', 'Reader Test');
    app = await startApp({
      env: { ...fakes.environment, TALLOWMERE_TEST_ALLOW_LOOPBACK: '1', ...env },
    });
    await app.setWindowRect({ width: 1400, height: 1000 });
    await signIn(app, { followConsent: false });
    await showInbox(app, { rows: 4 });
  } catch (error) {
    await stop();
    throw error;
  }
  const images = {
    requests: () =>
      imageFake.lines
        .filter((l) => l.startsWith('image '))
        .map((l) => {
          const [, requestPath, ...agent] = l.split(' ');
          return { path: requestPath, userAgent: agent.join(' ') };
        }),
  };
  return { app, fakes, images, stop };
}

// Opens a thread from the list and resolves once its first mail frame (if it has HTML) is shown.
export async function openThread(app, threadId, { html = true } = {}) {
  await app.pressFound(
    'return document.querySelector(`.thread-row[data-thread-id="${arguments[0]}"]`);',
    [threadId],
    { what: `the row of ${threadId}` },
  );
  await waitFor(() => app.execute('return document.querySelector(".message-card") !== null;'), {
    what: 'the message cards',
  });
  if (!html) return;
  await waitFor(
    () =>
      app.execute(
        `const inner = document.querySelector('.email-frame-inner');
         const frame = inner?.querySelector('iframe');
         return inner?.style.opacity === '1' && frame.contentDocument?.body?.childElementCount > 0;`,
      ),
    // A tall mail is shown only after its height has been quiet a while, and its cid: images
    // arrive through the attachment calls first: on a busy machine that takes well over 15 s.
    { timeout: 40_000, what: 'the mail frame to show' },
  );
}

// Back to the list with the reader's own key.
export async function closeThread(app) {
  await app.execute(
    "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));",
  );
  await waitFor(() => app.execute('return document.querySelector(".thread-reader") === null;'), {
    what: 'the reader to close',
  });
}

export async function browserLines(browserLog) {
  const { readFile } = await import('node:fs/promises');
  try {
    return (await readFile(browserLog, 'utf8')).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}
