// Mail in the forms of old and odd mailers, as Gmail serves it, in the real window: the list and
// the reader show encoded header text decoded, a comment-form sender by name and address and
// Gmail's escaped snippets as text; an old mailer's named inline text is the body and its other
// part is listed once; a reply and a forward of an encoded-subject message, and a reply to a
// message without a Message-ID, are read by a strict MIME parser without a defect, with the
// decoded subject and recipient, and no empty threading headers; a message that is one file lists
// that file, opens it and forwards it byte for byte. A message that is an attached message shows
// the enclosed body (read into parts by Gmail, or fetched as bytes and read on the page); one
// beside a cover note is listed by its subject and forwarded with its file in base64. Header text
// as mail programs write it (a raw 8-bit byte in an encoded word, ISO-2022-JP words across a fold,
// an Outlook Message-ID, two bare senders) reads right and replies and forwards keep it.
//
// Needs a session bus with an unlocked keyring (run-window.sh) and this build's fake_google.
// Only 127.0.0.1 is contacted.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { elementKey, keys, showInbox, signedInApp, sleep, waitFor } from './harness.mjs';
import { closeThread, openThread } from './reader_fakes.mjs';
import { assertStrictlyValid, header, textPart } from './sent_mail.mjs';

const encodedThread = '18d0e0c0a0b00001';
const oldMailerThread = '18d0e0c0a0b00002';
const oneFileThread = '18d0e0c0a0b00003';
const enclosedThread = '18d0e0c0a0b00004';
const base64EnclosedThread = '18d0e0c0a0b00005';
const attachedBesideThread = '18d0e0c0a0b00006';
const rawByteThread = '18d0e0c0a0b00007';
const iso2022Thread = '18d0e0c0a0b00008';
const outlookId = '<!~!UENERkVCMDkAAQACAAAAAAAAAAAAAAAAABgAAAAAAAAA+w/==>';
const subject = 'Britische Regierung gibt grünes Licht';

let session;
let fakes;
let token;
let app;

before(async () => {
  session = await signedInApp({
    scratchPrefix: 'tallowmere-real-mail-',
    async prepare({ fakes: mailFakes }) {
      ({ token } = await mailFakes.gmail.control('POST', '/_fake/mailbox', {
        email: 'real@example.com',
        realMail: true,
      }));
    },
    account: { email: 'real@example.com', name: 'Real Mail' },
    size: { width: 1400, height: 900 },
  });
  ({ app, fakes } = session);
  await showInbox(app, { rows: 8 });
});

after(() => session?.stop());

const activeLabel = () =>
  app.execute('return document.activeElement?.getAttribute("aria-label") ?? null;');
const rowText = (threadId) =>
  app.execute(
    'return document.querySelector(`.thread-row[data-thread-id="${arguments[0]}"]`)?.innerText ?? null;',
    [threadId],
  );

// The one sent message that `matches`, once it is there.
async function sentWhere(matches) {
  const sent = () => fakes.gmail.control('GET', '/_fake/sent', undefined, token);
  const found = await waitFor(async () => {
    const all = (await sent()).filter(matches);
    return all.length > 0 && all;
  });
  await sleep(500);
  assert.equal((await sent()).filter(matches).length, 1, 'sent once');
  return found[0];
}

async function forward(to) {
  await app.typeKeys('f');
  await waitFor(async () => (await activeLabel()) === 'To', { what: 'the forward To field' });
  await app.typeText(to);
  await app.typeKeys([keys.control, keys.enter]);
}

async function reply(text) {
  await app.typeKeys('r');
  await waitFor(async () => (await activeLabel()) === 'Reply text', { what: 'the reply editor' });
  await app.typeText(text);
  await app.typeKeys([keys.control, keys.enter]);
}

test('the list shows decoded header text, sender names of every form and snippets as text', async () => {
  const encoded = await rowText(encodedThread);
  assert.match(encoded, new RegExp(subject));
  assert.match(encoded, /Pepé Le Pew/);
  assert.match(encoded, /timing issue & is fixed <really>/);
  const old = await rowText(oldMailerThread);
  assert.match(old, /John X\. Doe/);
  assert.doesNotMatch(old, /bbb@ddd\.com/);
  assert.match(old, /Grüße aus dem "alten" Programm/);
});

test('a reply and a forward of an encoded-subject message go out valid, with its decoded subject', async () => {
  await openThread(app, encodedThread, { html: false });
  assert.equal(
    await app.execute('return document.querySelector(".thread-reader-subject")?.textContent;'),
    subject,
  );

  await reply('Danke');
  const replied = await sentWhere((m) => m.threadId === encodedThread);
  const replyReport = assertStrictlyValid(replied);
  assert.equal(replyReport.headers.Subject.text, `Re: ${subject}`);
  assert.deepEqual(replyReport.headers.To.addresses, [['Pepé Le Pew', 'pepe@example.org']]);
  assert.equal(header(replied, 'In-Reply-To'), `<${encodedThread}@mail.example.com>`);
  await waitFor(
    () => app.execute('return document.querySelectorAll(".message-card").length === 2;'),
    { what: 'the thread with the reply' },
  );
  await closeThread(app);

  await openThread(app, encodedThread, { html: false });
  await forward('kim@example.com');
  const forwarded = await sentWhere(
    (m) => m.threadId === null && header(m, 'To') === 'kim@example.com',
  );
  const forwardReport = assertStrictlyValid(forwarded);
  assert.equal(forwardReport.headers.Subject.text, `Fwd: Re: ${subject}`);
  assert.equal(header(forwarded, 'In-Reply-To'), undefined);
  await closeThread(app);
});

test("an old mailer's message shows its first inline text, lists its other part once and takes a valid reply", async () => {
  await openThread(app, oldMailerThread, { html: false });
  await waitFor(
    () =>
      app.execute(
        'return document.querySelector(".message-card-text")?.textContent === arguments[0];',
        ['Grüße aus dem alten Programm'],
      ),
    { what: 'the fetched body' },
  );
  assert.equal(
    await app.execute(
      'return [...document.querySelectorAll(".message-card *")].filter((e) => e.childElementCount === 0 && e.textContent === "msg.txt").length;',
    ),
    1,
  );

  await reply('Hallo');
  const replied = await sentWhere((m) => m.threadId === oldMailerThread);
  const report = assertStrictlyValid(replied);
  assert.deepEqual(report.headers.To.addresses, [['John X. Doe', 'bbb@ddd.com']]);
  assert.equal(header(replied, 'In-Reply-To'), undefined);
  assert.equal(header(replied, 'References'), undefined);
  assert.match(textPart(replied, 'text/plain'), /^Hallo/);
  await closeThread(app);
});

test('a message that is one file lists it, opens it and forwards it with the file', async () => {
  await openThread(app, oneFileThread, { html: false });
  const chip = await waitFor(
    () =>
      app.execute(
        'return [...document.querySelectorAll(".message-card .attachment-chip-main")].find((c) => c.textContent.includes("test.csv")) ?? null;',
      ),
    { what: 'the chip of test.csv' },
  );
  await app.click(chip[elementKey]);
  await waitFor(
    () =>
      app.execute(
        'return document.querySelector(\'.attachment-preview[aria-label="test.csv"]\') !== null;',
      ),
    { what: 'the preview of test.csv' },
  );
  await app.pressFound('return document.querySelector(".attachment-preview-close");', [], {
    what: 'the close button of the preview',
  });
  await waitFor(
    () => app.execute('return document.querySelector(".attachment-preview") === null;'),
    { what: 'the preview to close' },
  );

  await forward('lee@example.com');
  const forwarded = await sentWhere(
    (m) => m.threadId === null && header(m, 'To') === 'lee@example.com',
  );
  const report = assertStrictlyValid(forwarded);
  assert.equal(report.headers.Subject.text, 'Fwd: The file alone');
  const files = report.parts.filter((p) => p.filename !== null);
  assert.deepEqual(
    files.map((p) => [p.filename, p.type, p.text]),
    [['test.csv', 'text/csv', 'id,name\n1,Alpha\n']],
  );
  await closeThread(app);
});

const cardText = () =>
  app.execute('return document.querySelector(".message-card-text")?.textContent ?? null;');

test('a message that is an attached message shows the enclosed body, also when fetched', async () => {
  await openThread(app, enclosedThread, { html: false });
  await waitFor(async () => (await cardText()) === 'Es war einmal ein Hase.', {
    what: 'the enclosed text as the body',
  });
  await closeThread(app);

  await openThread(app, base64EnclosedThread);
  assert.equal(
    await app.execute(
      'return document.querySelector(".email-frame-inner iframe").contentDocument.body.querySelector("p")?.textContent;',
    ),
    'Der Wolf kam grün.',
  );
  await closeThread(app);
});

test('an attached message beside a cover note is listed by its subject and forwarded, its file once in base64', async () => {
  await openThread(app, attachedBesideThread, { html: false });
  await waitFor(
    () =>
      app.execute(
        'return [...document.querySelectorAll(".message-card .attachment-chip-main")].some((c) => c.textContent.includes("Bestand.eml"));',
      ),
    { what: 'the chip of Bestand.eml' },
  );
  assert.equal(await cardText(), 'Siehe die angehängte Nachricht.');
  assert.deepEqual(
    await app.execute(
      'return [...document.querySelectorAll(".message-card .attachment-chip-main")].map((c) => c.textContent.includes("Bestand.eml") ? "eml" : c.textContent.includes("bestand.csv") ? "csv" : c.textContent);',
    ),
    ['eml', 'csv'],
  );

  await forward('ina@example.com');
  const forwarded = await sentWhere(
    (m) => m.threadId === null && header(m, 'To') === 'ina@example.com',
  );
  const report = assertStrictlyValid(forwarded);
  const files = report.parts.filter((p) => p.filename !== null);
  const csv = 'teil,zahl\nnagel,3\n';
  assert.deepEqual(
    files.map((p) => [p.filename, p.type, p.encoding, p.subject ?? p.text]),
    [
      ['Bestand.eml', 'message/rfc822', '7bit', 'Bestand'],
      // Inside the .eml only, though the reader lists it on its own too.
      ['bestand.csv', 'text/csv', 'base64', csv],
    ],
  );
  await closeThread(app);
});

test('header text as mail programs write it reads right, and replies and forwards keep it', async () => {
  const row = await rowText(rawByteThread);
  assert.match(row, /Die Hasen und die Frösche/);
  assert.match(row, /hase@example\.com/);

  await openThread(app, rawByteThread, { html: false });
  await forward('jo@example.com');
  const forwarded = await sentWhere(
    (m) => m.threadId === null && header(m, 'To') === 'jo@example.com',
  );
  assert.equal(
    assertStrictlyValid(forwarded).headers.Subject.text,
    'Fwd: Die Hasen und die Frösche',
  );
  await closeThread(app);

  await openThread(app, rawByteThread, { html: false });
  await reply('Gut');
  const replied = await sentWhere((m) => m.threadId === rawByteThread);
  assert.deepEqual(assertStrictlyValid(replied).headers.To.addresses, [
    ['', 'hase@example.com'],
    ['', 'igel@example.com'],
  ]);
  assert.equal(header(replied, 'In-Reply-To'), outlookId);
  assert.equal(header(replied, 'References'), outlookId);
  await closeThread(app);

  await openThread(app, iso2022Thread, { html: false });
  assert.equal(
    await app.execute('return document.querySelector(".thread-reader-subject")?.textContent;'),
    'テストテスト kekka',
  );
  await waitFor(async () => (await cardText()) === 'AB\ufffdCD', {
    what: 'the body with one U+FFFD for the bytes its charset lacks',
  });
  await reply('OK');
  const iso2022Reply = await sentWhere((m) => m.threadId === iso2022Thread);
  assert.equal(assertStrictlyValid(iso2022Reply).headers.Subject.text, 'Re: テストテスト kekka');
  await closeThread(app);
});
