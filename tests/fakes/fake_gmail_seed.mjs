// The seeded mailboxes of the fake Gmail server. Every body is stored as the bytes of its own
// charset, so the page's decoding is tested on what a real mailbox holds. Ids are 16 hex digits
// and dates fixed, so tests can name them.
import { deflateSync } from 'node:zlib';

const day = 86_400_000;
const base = Date.UTC(2026, 10, 2, 15, 0, 0); // 2 November 2026, 15:00 UTC

const shiftJisHello = Buffer.from([0x82, 0xb1, 0x82, 0xf1, 0x82, 0xc9, 0x82, 0xbf, 0x82, 0xcd]); // こんにちは
const tinyPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);
const pdfBytes = Buffer.from('%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n', 'latin1');

const text = (body, charset = 'UTF-8') => ({
  mimeType: 'text/plain',
  headers: [['Content-Type', `text/plain; charset="${charset}"`]],
  data: typeof body === 'string' ? Buffer.from(body, 'utf8') : body,
});
const html = (body) => ({
  mimeType: 'text/html',
  headers: [['Content-Type', 'text/html; charset=UTF-8']],
  data: Buffer.from(body, 'utf8'),
});
const multipart = (subtype, ...parts) => ({
  mimeType: `multipart/${subtype}`,
  headers: [['Content-Type', `multipart/${subtype}; boundary="seed_${subtype}"`]],
  parts,
});
// `inline: true` keeps the bytes in the message resource; otherwise they sit behind an attachmentId.
const file = ({ mimeType, filename, bytes, cid, disposition, inline = false }) => ({
  mimeType,
  filename,
  headers: [
    ['Content-Type', `${mimeType}; name="${filename}"`],
    ...(disposition ? [['Content-Disposition', `${disposition}; filename="${filename}"`]] : []),
    ...(cid ? [['Content-ID', `<${cid}>`]] : []),
    ['Content-Transfer-Encoding', 'base64'],
  ],
  data: bytes,
  attachment: !inline,
});

function message(
  id,
  { from, to = 'Me <me@example.com>', subject, at, labels, extraHeaders = [], body },
) {
  return {
    id,
    labels,
    internalDate: at,
    headers: [
      ['From', from],
      ['To', to],
      ['Subject', subject],
      ['Date', new Date(at).toUTCString()],
      ['Message-ID', `<${id}@mail.example.com>`],
      ['MIME-Version', '1.0'],
      ...extraHeaders,
    ],
    body,
  };
}

export function seedPrimary() {
  const threads = [
    {
      id: '18c0a1b2c3d4e501',
      messages: [
        message('18c0a1b2c3d4e501', {
          from: 'Alice Example <alice@example.org>',
          subject: 'Lunch on Friday?',
          at: base - 1 * 3_600_000,
          labels: ['INBOX', 'UNREAD', 'CATEGORY_PERSONAL'],
          body: text('Are you free for lunch on Friday at noon?\nAlice'),
        }),
      ],
    },
    {
      id: '18c0a1b2c3d4e502',
      messages: [
        message('18c0a1b2c3d4e502', {
          from: '"Design Team" <design@example.org>',
          subject: 'New logo drafts',
          at: base - 2 * 3_600_000,
          labels: ['INBOX'],
          body: multipart(
            'related',
            multipart(
              'alternative',
              text('The logo and the chart are below.'),
              html(
                '<p>The logo:</p><img src="cid:logo@seed"><p>The chart:</p><img src=\'CID:chart@seed\'>',
              ),
            ),
            file({
              mimeType: 'image/png',
              filename: 'logo.png',
              bytes: tinyPng,
              cid: 'logo@seed',
              disposition: 'inline',
              inline: true,
            }),
            file({
              mimeType: 'image/png',
              filename: 'chart.png',
              bytes: tinyPng,
              cid: 'chart@seed',
              disposition: 'inline',
            }),
            file({
              mimeType: 'image/png',
              filename: 'unused.png',
              bytes: tinyPng,
              cid: 'unused@seed',
            }),
          ),
        }),
      ],
    },
    {
      id: '18c0a1b2c3d4e503',
      messages: [
        message('18c0a1b2c3d4e503', {
          from: 'Bob Builder <bob@example.net>',
          subject: 'Files you asked for',
          at: base - 3 * 3_600_000,
          labels: ['INBOX', 'UNREAD', 'STARRED', 'Projects/Q1 plan'],
          body: multipart(
            'mixed',
            text('Here are the résumé and the notes.'),
            file({
              mimeType: 'application/pdf',
              filename: 'résumé.pdf',
              bytes: pdfBytes,
              disposition: 'attachment',
            }),
            file({
              mimeType: 'text/plain',
              filename: 'a"b.txt',
              bytes: Buffer.from('quoted name\n'),
              disposition: 'attachment',
            }),
          ),
        }),
      ],
    },
    {
      id: '18c0a1b2c3d4e504',
      messages: [
        message('18c0a1b2c3d4e504', {
          from: 'René Dupont <rene@example.fr>',
          subject: 'Café',
          at: base - 4 * 3_600_000,
          labels: ['INBOX'],
          body: text(Buffer.from('Un café crème à côté de la gare ?', 'latin1'), 'iso-8859-1'),
        }),
      ],
    },
    {
      id: '18c0a1b2c3d4e505',
      messages: [
        message('18c0a1b2c3d4e505', {
          from: 'Yuki <yuki@example.jp>',
          subject: 'Greetings',
          at: base - 5 * 3_600_000,
          labels: ['INBOX'],
          body: text(shiftJisHello, 'Shift_JIS'),
        }),
      ],
    },
    {
      id: '18c0a1b2c3d4e506',
      messages: [
        message('18c0a1b2c3d4e506', {
          from: 'Weekly News <news@news.example.com>',
          subject: 'This week in news',
          at: base - 6 * 3_600_000,
          labels: ['INBOX', 'CATEGORY_PROMOTIONS'],
          extraHeaders: [
            [
              'List-Unsubscribe',
              '<mailto:unsub@news.example.com?subject=unsubscribe>, <https://news.example.com/one-click?u=42>',
            ],
            ['List-Unsubscribe-Post', 'List-Unsubscribe=One-Click'],
          ],
          body: html(
            '<html><head><style>.headline { color: red; }</style></head><body>' +
              '<p class="headline">Top stories</p>' +
              '<a href="https://news.example.com/view?u=42">View in browser</a> ' +
              '<a href="https://news.example.com/unsubscribe?u=42">Unsubscribe</a></body></html>',
          ),
        }),
      ],
    },
    {
      id: '18c0a1b2c3d4e507',
      messages: [
        message('18c0a1b2c3d4e507', {
          from: 'Carol <carol@example.org>',
          subject: 'Budget',
          at: base - 2 * day,
          labels: ['INBOX'],
          body: text('Can you send the budget?'),
        }),
        message('18c0a1b2c3d4e508', {
          from: 'Me <me@example.com>',
          to: 'Carol <carol@example.org>',
          subject: 'Re: Budget',
          at: base - 7 * 3_600_000,
          labels: ['INBOX', 'SENT'],
          extraHeaders: [['In-Reply-To', '<18c0a1b2c3d4e507@mail.example.com>']],
          body: text('Attached tomorrow.'),
        }),
      ],
    },
    {
      id: '18c0a1b2c3d4e509',
      messages: [
        message('18c0a1b2c3d4e509', {
          from: 'Dan <dan@example.org>',
          subject: 'Old question',
          at: base - 3 * day,
          labels: ['INBOX', 'UNREAD'],
          body: text('Did you see this?'),
        }),
        message('18c0a1b2c3d4e50a', {
          from: 'Dan <dan@example.org>',
          subject: 'Re: Old question',
          at: base - 8 * 3_600_000,
          labels: ['INBOX'],
          body: text('Never mind.'),
        }),
      ],
    },
    {
      id: '18c0a1b2c3d4e50b',
      messages: [
        message('18c0a1b2c3d4e50b', {
          from: '"Doe, John" <john.doe@example.com>',
          subject: 'Contract',
          at: base - 9 * 3_600_000,
          labels: ['INBOX'],
          extraHeaders: [
            ['Reply-To', 'John Replies <replies@example.com>'],
            ['References', '<first@example.com> <second@example.com>'],
          ],
          body: text('Please review the contract.'),
        }),
      ],
    },
    {
      id: '18c0a1b2c3d4e50c',
      messages: [
        message('18c0a1b2c3d4e50c', {
          from: 'Me <me@example.com>',
          to: 'Erin <erin@example.org>',
          subject: 'Plan draft',
          at: base - 10 * 3_600_000,
          labels: ['DRAFT'],
          body: text('First line\n\nThird line & <more>'),
        }),
      ],
    },
    {
      id: '18c0a1b2c3d4e50d',
      messages: [
        message('18c0a1b2c3d4e50d', {
          from: 'Old Sender <old@example.org>',
          subject: 'Deleted thing',
          at: base - 4 * day,
          labels: ['TRASH'],
          body: text('This was deleted.'),
        }),
      ],
    },
    {
      id: '18c0a1b2c3d4e50e',
      messages: [
        message('18c0a1b2c3d4e50e', {
          from: 'Prize Desk <win@spam.example>',
          subject: 'You won',
          at: base - 5 * day,
          labels: ['SPAM'],
          body: text('Claim your prize.'),
        }),
      ],
    },
  ];
  return {
    profile: {
      sub: '1001',
      email: 'me@example.com',
      email_verified: true,
      name: 'Me Example',
    },
    userLabels: [{ id: 'Projects/Q1 plan', name: 'Projects/Q1 plan' }],
    threads,
  };
}

export function seedSecond() {
  return {
    profile: {
      sub: '1002',
      email: 'second@example.com',
      email_verified: true,
      name: 'Second Account',
    },
    userLabels: [],
    threads: [
      {
        id: '28c0a1b2c3d4e501',
        messages: [
          message('28c0a1b2c3d4e501', {
            from: 'Frank <frank@example.org>',
            to: 'second@example.com',
            subject: 'Hello second',
            at: base - 3_600_000,
            labels: ['INBOX', 'UNREAD'],
            body: text('Hi there.'),
          }),
        ],
      },
    ],
  };
}

const senders = [
  ['Ada Park', 'ada@lists.example.com'],
  ['Billing', 'billing@shop.example.co.uk'],
  ['Chen Wu', 'chen@example.org'],
  ['Dev Team', 'dev@code.example.net'],
  ['Eve Stone', 'eve@example.com'],
  ['Frank', 'frank@example.org'],
  ['Grace', 'grace@news.example.com'],
];

// A mailbox of `count` inbox threads from a handful of senders, one an hour back from the seed's
// date, every third unread and every seventh starred: enough rows for list benchmarks.
// The first `htmlImages` of them are newsletters in HTML with two inline images each.
export function seedGenerated(count, profile = seedPrimary().profile, { htmlImages = 0 } = {}) {
  const threads = Array.from({ length: count }, (_, i) => {
    const id = (0x18f0000000000000n + BigInt(i)).toString(16);
    const [name, email] = senders[i % senders.length];
    const labels = ['INBOX'];
    if (i % 3 === 0) labels.push('UNREAD');
    if (i % 7 === 0) labels.push('STARRED');
    return {
      id,
      messages: [
        message(id, {
          from: `${name} <${email}>`,
          to: profile.email,
          subject: `Generated thread ${i + 1}`,
          at: base - i * 3_600_000,
          labels,
          body:
            i < htmlImages ? generatedNewsletter(i) : text(`Body of generated thread ${i + 1}.`),
        }),
      ],
    };
  });
  return { profile, userLabels: [], threads };
}

// A message that arrives while the window is open: new to the Inbox, unread, sent `at`.
export function arrivingMessage(id, { subject, at, to }) {
  return message(id, {
    from: 'Newcomer <newcomer@example.com>',
    to,
    subject,
    at,
    labels: ['INBOX', 'UNREAD'],
    body: text(`Body of ${subject}.`),
  });
}

// The seeded mailbox of an e-mail address: the two known accounts and the demo one, else an empty
// one.
export function seedFor(email) {
  if (email === demoProfile.email) return seedDemo();
  for (const seed of [seedPrimary(), seedSecond()]) if (seed.profile.email === email) return seed;
  return { profile: { sub: email, email, email_verified: true }, userLabels: [], threads: [] };
}

// The reader's mailbox: mail that tries to run script and load images by itself (from
// `imagesOrigin`), mail that sizes itself by the viewport, an image that never finishes, files
// whose names aim outside the download folder, mail whose elements are named after what a
// page reads of a parsed document, and a thread several screens long.
export function seedReader(imagesOrigin, profile) {
  const img = imagesOrigin;
  const hostile = html(
    `<html><head><style>.hostile-style { background: url("${img}/style-element.png"); }</style></head><body>` +
      `<p id="greeting" class="hostile-style">Hostile mail</p>` +
      `<script>window.parent.__tmPwned = 'script';</script>` +
      `<img id="broken" src="nothing.png" onerror="window.parent.__tmPwned = 'handler'">` +
      `<a id="js-link" href="javascript:window.parent.__tmPwned='link'">js link</a>` +
      `<a id="web-link" href="https://example.com/landing">Web <span id="inner">inner</span></a>` +
      `<svg width="80" height="20"><a href="https://example.com/svg"><text id="svg-link" x="0" y="15">svg</text></a>` +
      `<image href="${img}/svg-image.png" width="10" height="10"/></svg>` +
      `<img id="map-image" usemap="#promo" width="40" height="20" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">` +
      `<map name="promo"><area shape="rect" coords="0,0,40,20" href="https://example.com/area"></map>` +
      `<img width="1" height="1" src="${img}/pixel.png">` +
      `<picture><source srcset="${img}/source-srcset.png"><img id="picture" src="data:image/gif;base64,R0lGODlhAQABAAAAACw="></picture>` +
      `<video poster="${img}/poster.png"></video>` +
      `<div style="width:10px;height:10px;background:url('${img}/inline-style.png')"></div>` +
      `<img id="remote" src="${img}/png">` +
      `<table><tr><td id="light-cell" style="background:#ffffff"><span id="light" style="color:#ffffff">white on white</span></td>` +
      `<td style="background:#000000"><span id="dark" style="color:#ffffff">white on black</span></td></tr></table>` +
      `</body></html>`,
  );
  const files = [
    ['../../x.txt', 'text/plain', Buffer.from('first x\n')],
    ['.bashrc', 'text/plain', Buffer.from('echo hi\n')],
    ['invoice\u202Etxt.exe', 'application/octet-stream', Buffer.from('MZ')],
    ['a "quote" \u2028 \u{1F600}.txt', 'text/plain', Buffer.from('quoted\n')],
    ['doc.pdf', 'application/pdf', pdfBytes],
  ];
  const thread = (id, subject, body, at, extraHeaders = []) => ({
    id,
    messages: [
      message(id, {
        from: 'Reader Seed <seed@example.org>',
        to: profile.email,
        subject,
        at,
        labels: ['INBOX'],
        extraHeaders,
        body,
      }),
    ],
  });
  return {
    profile,
    userLabels: [],
    threads: [
      thread('18d0000000000001', 'Hostile mail', hostile, base - 1 * 3_600_000),
      thread(
        '18d0000000000002',
        'Tall mail',
        html('<div id="tall" style="min-height:100vh;background:#eef">As tall as the view</div>'),
        base - 2 * 3_600_000,
      ),
      thread(
        '18d0000000000003',
        'Endless image',
        html(`<p>Waiting</p><img src="${img}/chunked-endless">`),
        base - 3 * 3_600_000,
      ),
      thread(
        '18d0000000000004',
        'Files',
        multipart(
          'mixed',
          text('Files attached.'),
          ...files.map(([filename, mimeType, bytes]) =>
            file({ mimeType, filename, bytes, disposition: 'attachment' }),
          ),
        ),
        base - 4 * 3_600_000,
      ),
      thread(
        '18d0000000000005',
        'Named elements',
        html(
          '<img name=getElementById><form name=querySelector></form>' +
            '<form name=querySelectorAll></form><img name=createElement>' +
            '<p id="named-text">Named elements</p>' +
            '<a href="https://lists.example.com/unsubscribe">Unsubscribe</a>',
        ),
        base - 5 * 3_600_000,
        [['List-Unsubscribe', '<https://lists.example.com/unsubscribe>']],
      ),
      {
        id: '18d0000000000006',
        messages: Array.from({ length: 6 }, (_, at) =>
          message(`18d00000000000${(0x60 + at).toString(16)}`, {
            from: 'Reader Seed <seed@example.org>',
            to: profile.email,
            subject: at === 0 ? 'Long thread' : 'Re: Long thread',
            at: base - (12 - at) * 3_600_000,
            labels: ['INBOX'],
            body: text(
              Array.from({ length: 40 }, (_, line) => `Part ${at + 1}, line ${line + 1}.`).join(
                '\n',
              ),
            ),
          }),
        ),
      },
    ],
  };
}

// The agent home's mailbox: a newsletter whose List-Unsubscribe header offers a one-click link on
// `unsubscribeOrigin` (and no link in its body, so the header's is the only one the page can
// find), two HTML letters for the items the agent flags, and a bank's alerts thread, without a
// link of the bank's, in which a tracker wrote last with a one-click link on the same origin.
export const agentHomeThreads = {
  newsletter: '18f0000000000001',
  contract: '18f0000000000002',
  invoice: '18f0000000000003',
  bankAlerts: '18f0000000000004',
};
export function seedAgentHome(unsubscribeOrigin, profile) {
  const letter = (id, from, subject, body, hoursAgo) => ({
    id,
    messages: [
      message(id, {
        from,
        to: profile.email,
        subject,
        at: base - hoursAgo * 3_600_000,
        labels: ['INBOX'],
        body: html(body),
      }),
    ],
  });
  return {
    profile,
    userLabels: [],
    threads: [
      {
        id: agentHomeThreads.newsletter,
        messages: [
          message(agentHomeThreads.newsletter, {
            from: 'Deals <deals@shop.example>',
            to: profile.email,
            subject: 'Weekly deals',
            at: base - 1 * 3_600_000,
            labels: ['INBOX', 'CATEGORY_PROMOTIONS'],
            extraHeaders: [
              ['List-Unsubscribe', `<${unsubscribeOrigin}/status/200>`],
              ['List-Unsubscribe-Post', 'List-Unsubscribe=One-Click'],
            ],
            body: text('This week only: everything at half price.'),
          }),
        ],
      },
      {
        id: agentHomeThreads.bankAlerts,
        messages: [
          ['18f0000000000004', 'Bank Alerts <alerts@bank.example>', 5, []],
          [
            '18f0000000000005',
            'Tracker <pixel@tracker.example>',
            4,
            [
              ['List-Unsubscribe', `<${unsubscribeOrigin}/status/200?from=tracker>`],
              ['List-Unsubscribe-Post', 'List-Unsubscribe=One-Click'],
            ],
          ],
        ].map(([id, from, hoursAgo, extraHeaders]) =>
          message(id, {
            from,
            to: profile.email,
            subject: 'Your statement is ready',
            at: base - hoursAgo * 3_600_000,
            labels: ['INBOX'],
            extraHeaders,
            body: text('Your monthly statement is ready.'),
          }),
        ),
      },
      letter(
        agentHomeThreads.contract,
        'Sam Lee <sam@co.example>',
        'Contract to sign',
        '<p id="contract-body">Please sign the contract by Friday.</p>',
        2,
      ),
      letter(
        agentHomeThreads.invoice,
        'Billing <billing@co.example>',
        'Invoice overdue',
        '<p id="invoice-body">Your invoice is 30 days overdue.</p>',
        3,
      ),
    ],
  };
}

// One thread of `counts` HTML messages, or one per count of a list (the first the newest), for
// timing the reader.
export function seedHtmlThread(counts, profile) {
  const threads = [counts].flat().map((count, t) => {
    const first = 0x18e0000000000000n + BigInt(t) * 0x1000n;
    const messages = Array.from({ length: count }, (_, i) =>
      message((first + BigInt(i)).toString(16), {
        from: `Sender ${i} <sender${i}@example.org>`,
        to: profile.email,
        subject: `A long thread of ${count}`,
        at: base - t * 3_600_000 - (count - i) * 60_000,
        labels: ['INBOX'],
        body: html(
          `<table width="600" align="center"><tr><td style="padding:16px">` +
            `<h2>Message ${i + 1}</h2>${'<p>Some text of a newsletter paragraph.</p>'.repeat(8)}` +
            `</td></tr></table>`,
        ),
      }),
    );
    return { id: first.toString(16), messages };
  });
  return { profile, userLabels: [], threads };
}

// One mail of `tables` small tables (60,000 make 4.4 MB), for the reader's hostile-size checks. Its
// unsubscribe link and a marker stand after the last table.
export const hugeMailThread = '18f0000000000000';
export function seedHugeMail(tables, profile) {
  const cells = Array.from(
    { length: tables },
    (_, i) => `<table class="t"><tr><td>Cell ${i}</td><td>x</td></tr></table>`,
  ).join('');
  const tail =
    '<p id="huge-end"><a href="https://news.example.org/unsubscribe">Unsubscribe</a></p>';
  const huge = message(hugeMailThread, {
    from: 'Bulk Sender <bulk@example.org>',
    to: profile.email,
    subject: 'A very large mail',
    at: base,
    labels: ['INBOX'],
    body: html(`<div>${cells}</div>${tail}`),
  });
  return { profile, userLabels: [], threads: [{ id: hugeMailThread, messages: [huge] }] };
}

// One mail of `count` remote images at `origin` (/0.png, /1.png, …), each in a block of its own,
// and a marker after the last.
export const remoteImagesThread = '1900000000000000';
// The mail of `count` large pictures, and after it one thread per entry of `mails` ({subject,
// html}: a body of the caller's), whose ids count on from it, each an hour older.
export function seedRemoteImages(origin, count, profile, mails = []) {
  const images = Array.from(
    { length: count },
    (_, i) => `<p><img class="remote" src="${origin}/${i}.png" width="200" height="200"></p>`,
  ).join('');
  const mail = message(remoteImagesThread, {
    from: 'Photo Sender <photos@example.org>',
    to: profile.email,
    subject: `${count} large pictures`,
    at: base,
    labels: ['INBOX'],
    body: html(`<div>${images}</div><p id="images-end">The end</p>`),
  });
  const more = mails.map(({ subject, html: body }, i) => {
    const id = (BigInt(`0x${remoteImagesThread}`) + BigInt(i + 1)).toString(16);
    return {
      id,
      messages: [
        message(id, {
          from: 'Photo Sender <photos@example.org>',
          to: profile.email,
          subject,
          at: base - (i + 1) * 3_600_000,
          labels: ['INBOX'],
          body: html(body),
        }),
      ],
    };
  });
  return {
    profile,
    userLabels: [],
    threads: [{ id: remoteImagesThread, messages: [mail] }, ...more],
  };
}

// ---- the demo mailbox --------------------------------------------------------------------------

export const demoProfile = {
  sub: '1100',
  email: 'demo@example.com',
  email_verified: true,
  name: 'Demo User',
};

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function pngChunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}
// A `width`×`height` PNG of one colour, so the newsletter's inline images show as real blocks.
function solidPng(width, height, [r, g, b]) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array(width).fill([r, g, b]).flat())]);
  const pixels = deflateSync(Buffer.concat(Array(height).fill(row)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', pixels),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

// A generated newsletter: a banner and a story picture (each its own colour, so no two threads
// share a decoded image) beside a few paragraphs.
function generatedNewsletter(i) {
  const banner = `banner${i}@generated`;
  const story = `story${i}@generated`;
  return multipart(
    'related',
    multipart(
      'alternative',
      text(`Newsletter ${i + 1}.`),
      html(
        `<table width="600" align="center"><tr><td>` +
          `<img src="cid:${banner}" width="600" height="200" alt="">` +
          `<h2>Newsletter ${i + 1}</h2><img src="cid:${story}" width="300" height="200" alt="">` +
          '<p>Some text of a newsletter paragraph.</p>'.repeat(12) +
          `</td></tr></table>`,
      ),
    ),
    file({
      mimeType: 'image/png',
      filename: 'banner.png',
      bytes: solidPng(600, 200, [i % 256, 58, 95]),
      cid: banner,
      disposition: 'inline',
      inline: true,
    }),
    file({
      mimeType: 'image/png',
      filename: 'story.png',
      bytes: solidPng(300, 200, [214, i % 256, 69]),
      cid: story,
      disposition: 'inline',
    }),
  );
}

// Who writes to the demo account, by short name.
const demoPeople = {
  maya: 'Maya Okafor <maya.okafor@example.org>',
  tom: 'Tom Becker <tom@studio.example.net>',
  lena: 'Lena Fischer <lena.fischer@example.de>',
  raj: 'Raj Patel <raj@example.com>',
  sofia: 'Sofia Reyes <sofia.reyes@example.org>',
  hiro: 'Hiro Tanaka <hiro@example.jp>',
  ops: 'Ops Alerts <alerts@ops.example.net>',
  bank: 'Northwind Bank <statements@bank.example.com>',
  air: 'Skyline Air <bookings@air.example.com>',
  shop: 'Orchard Store <orders@shop.example.co.uk>',
  club: 'Running Club <club@run.example.org>',
  git: 'Code Review <noreply@code.example.net>',
};

const demoNewsletter = (at) =>
  message('18a0000000000000', {
    from: 'The Weekly Byte <digest@news.example.com>',
    subject: 'The Weekly Byte: keyboards, caches and a quiet inbox',
    at,
    labels: ['INBOX', 'UNREAD', 'CATEGORY_UPDATES'],
    body: multipart(
      'related',
      multipart(
        'alternative',
        text(
          'This week: keyboards, caches and a quiet inbox. Read more at https://example.com/weekly',
        ),
        html(
          '<html><body style="margin:0;background:#f4f1ea;font-family:Georgia,serif">' +
            '<table width="600" align="center" style="background:#ffffff"><tr><td>' +
            '<img src="cid:banner@weekly" width="600" height="120" alt="The Weekly Byte">' +
            '<h1 style="padding:0 24px;color:#1f3a5f">Keyboards, caches and a quiet inbox</h1>' +
            '<p style="padding:0 24px">Three short reads for the week, picked by our editors.</p>' +
            '<table width="100%"><tr>' +
            '<td style="padding:0 24px"><img src="cid:story@weekly" width="160" height="100" alt=""></td>' +
            '<td><h2>Why j and k</h2><p>Moving through a list without leaving the home row.</p>' +
            '<a href="https://example.com/weekly/keys">Read the story</a></td>' +
            '</tr></table>' +
            '<h2 style="padding:0 24px">Caches that know when to forget</h2>' +
            '<p style="padding:0 24px">A list that stays fast without showing yesterday\'s mail.</p>' +
            '<p style="padding:0 24px"><a href="https://example.com/weekly">View in your browser</a></p>' +
            '</td></tr></table></body></html>',
        ),
      ),
      file({
        mimeType: 'image/png',
        filename: 'banner.png',
        bytes: solidPng(60, 12, [31, 58, 95]),
        cid: 'banner@weekly',
        disposition: 'inline',
        inline: true,
      }),
      file({
        mimeType: 'image/png',
        filename: 'story.png',
        bytes: solidPng(16, 10, [214, 140, 69]),
        cid: 'story@weekly',
        disposition: 'inline',
      }),
    ),
  });

// [from, subject, body, hours ago, labels] of the one-message threads.
const demoSingles = [
  [
    'maya',
    'Coffee on Thursday?',
    'Are you around on Thursday morning? The new place by the river opens at 8.',
    1,
    ['UNREAD', 'CATEGORY_PERSONAL'],
  ],
  [
    'ops',
    'Disk usage above 80% on build-2',
    'build-2 reached 82% disk use at 06:10. Old caches can be cleared with the weekly job.',
    2,
    ['UNREAD', 'Work'],
  ],
  [
    'git',
    '[tallowmere] Review requested: faster list paging',
    'You were asked to review "faster list paging". 4 files changed. See https://example.com/review/812',
    3,
    ['Work'],
  ],
  [
    'air',
    'Your flight to Lisbon is confirmed',
    'Booking ABC123: Friday 09:40 from gate B. Check in online from 24 hours before departure.',
    5,
    ['STARRED', 'Travel'],
  ],
  [
    'shop',
    'Your order has shipped',
    'Order 48213 is on its way and should arrive within two working days.',
    7,
    ['Receipts'],
  ],
  [
    'club',
    'Sunday long run: 18 km by the lake',
    'We meet at 8:00 by the boathouse. Water stop at 9 km.',
    9,
    ['CATEGORY_SOCIAL'],
  ],
  [
    'sofia',
    'Slides for the review',
    'I pushed the last version of the slides; only the timeline page still needs numbers.',
    11,
    ['UNREAD', 'STARRED', 'Projects/Launch'],
  ],
  ['raj', 'Lunch menu ideas', 'Tacos or the Thai place? Vote by noon.', 14, []],
  [
    'hiro',
    'Photos from the trip',
    'The album is up: https://example.com/album/kyoto. My favourite is the one at the bridge.',
    20,
    ['CATEGORY_PERSONAL'],
  ],
  ['ops', 'Nightly backup finished', 'All 14 volumes were backed up in 41 minutes.', 23, ['Work']],
  [
    'bank',
    'Your card payment to Orchard Store',
    'A payment of £42.10 to Orchard Store was made with your card ending 4421.',
    27,
    ['Receipts'],
  ],
  [
    'git',
    '[tallowmere] 3 new comments on "reader: inline images"',
    'Tom left 3 comments. The thread is at https://example.com/review/806',
    30,
    ['Work'],
  ],
  [
    'lena',
    'Berlin in March',
    'If you come in March we can finally try the bakery on Linienstraße.',
    34,
    ['UNREAD', 'Travel'],
  ],
  [
    'club',
    'Club jackets are here',
    'Pick yours up at the Tuesday session. Sizes S to XL.',
    40,
    ['CATEGORY_SOCIAL'],
  ],
  [
    'tom',
    'Logo colours',
    'I tried the darker blue you liked; side by side it reads better on white.',
    46,
    [],
  ],
  [
    'shop',
    'Thanks for your order',
    'We received order 48213: one desk lamp, one set of cables.',
    52,
    ['Receipts'],
  ],
  [
    'maya',
    'Book recommendation',
    'You have to read "The Overstory" if you have not yet.',
    60,
    ['STARRED'],
  ],
  [
    'ops',
    'Certificate renews in 14 days',
    'The certificate for status.example.net renews on its own in 14 days; nothing to do.',
    70,
    ['Work'],
  ],
  [
    'raj',
    'Board game night',
    'Friday at mine, 7 pm. Bring snacks, I have the new expansion.',
    80,
    ['UNREAD', 'CATEGORY_SOCIAL'],
  ],
  [
    'air',
    'Earn double miles this spring',
    'Fly twice before May and earn double miles on every trip.',
    95,
    ['CATEGORY_PROMOTIONS'],
  ],
  [
    'sofia',
    'Launch checklist',
    'Here is the checklist as we agreed; I marked the items that are done.',
    110,
    ['Projects/Launch'],
  ],
  [
    'bank',
    'Your statement is ready',
    'Your December statement is ready to view in online banking.',
    130,
    ['Receipts'],
  ],
  [
    'hiro',
    'Recipe you asked for',
    'Soak the rice for 30 minutes, then 1:1.2 water. Do not lift the lid.',
    150,
    [],
  ],
  [
    'git',
    '[tallowmere] Merged: keyboard palette',
    'Your change "keyboard palette" was merged into main.',
    170,
    ['Work'],
  ],
  [
    'club',
    'Race entries open',
    'Entries for the spring 10 km are open until the end of the month.',
    200,
    ['CATEGORY_SOCIAL'],
  ],
  [
    'shop',
    'Winter sale: 30% off lamps',
    'Our winter sale is on: 30% off every lamp until Sunday.',
    230,
    ['CATEGORY_PROMOTIONS'],
  ],
  [
    'lena',
    'Recording of the talk',
    'They put the recording online: https://example.com/talks/quiet-inbox',
    260,
    ['STARRED'],
  ],
  ['tom', 'Studio move', 'We move into the new studio next week; same phone number.', 300, []],
  [
    'ops',
    'Maintenance window Saturday',
    'Saturday 02:00–04:00 UTC the build machines restart one at a time.',
    340,
    ['Work'],
  ],
  [
    'maya',
    'Happy birthday!',
    'Hope you have a lovely day. Cake is on me next time.',
    400,
    ['CATEGORY_PERSONAL'],
  ],
  ['raj', 'Old photos', 'Found these from 2019 while cleaning the drive.', 460, []],
  [
    'air',
    'How was your flight?',
    'Tell us about your last trip in a two-minute survey.',
    520,
    ['CATEGORY_PROMOTIONS'],
  ],
  [
    'bank',
    'New sign-in to online banking',
    'A new sign-in from Firefox on Linux. If this was you, nothing to do.',
    600,
    [],
  ],
  [
    'sofia',
    'Offsite dates',
    'The offsite is 12–13 March. The venue sends the details next week.',
    700,
    ['Projects/Launch'],
  ],
  [
    'club',
    'Thank you, volunteers',
    'Thanks to everyone who helped at the park run.',
    800,
    ['CATEGORY_SOCIAL'],
  ],
  [
    'hiro',
    'New year card',
    'A happy new year from all of us in Osaka!',
    900,
    ['CATEGORY_PERSONAL'],
  ],
  [
    'git',
    '[tallowmere] Weekly summary',
    '12 changes merged, 3 open reviews, 1 failing job.',
    1000,
    ['Work'],
  ],
];

// [from, subject, hours ago, bodies…] of the conversations, the demo account answering every other.
const demoConversations = [
  [
    'tom',
    'Poster draft for the open day',
    4,
    'Here is the first draft. Too much orange?',
    'A little. Could the title be larger?',
    'Done: larger title, less orange. Better?',
  ],
  [
    'lena',
    'Flat in Lisbon',
    16,
    'I found a flat near Alfama for the week, 3 rooms.',
    'Looks great. Book it, I will send my share.',
  ],
  [
    'raj',
    'Quarterly numbers',
    28,
    'Can you check the numbers in the second tab before Monday?',
    'Checked: the March total is off by one row.',
    'Good catch, fixed.',
  ],
  [
    'sofia',
    'Launch date',
    50,
    'Are we still on for the 20th?',
    'Yes, unless the review finds something big.',
  ],
];

// A realistic mailbox for trying the program: about fifty threads dated relative to `now`, from a
// dozen senders, with user labels, unread and starred mail, attachments and an HTML newsletter
// whose images are inline parts, so nothing it shows is fetched from another host.
export function seedDemo(now = Date.now()) {
  const hour = 3_600_000;
  const me = `${demoProfile.name} <${demoProfile.email}>`;
  let counter = 0;
  const nextId = () => (0x18a0000000000000n + BigInt(++counter)).toString(16);
  const threads = [{ id: '18a0000000000000', messages: [demoNewsletter(now - 0.5 * hour)] }];
  for (const [who, subject, body, hoursAgo, labels] of demoSingles) {
    const id = nextId();
    threads.push({
      id,
      messages: [
        message(id, {
          from: demoPeople[who],
          to: me,
          subject,
          at: now - hoursAgo * hour,
          labels: ['INBOX', ...labels],
          body: text(body),
        }),
      ],
    });
  }
  for (const [who, subject, hoursAgo, ...bodies] of demoConversations) {
    const ids = bodies.map(() => nextId());
    const messages = bodies.map((body, i) => {
      const mine = i % 2 === 1;
      return message(ids[i], {
        from: mine ? me : demoPeople[who],
        to: mine ? demoPeople[who] : me,
        subject: i === 0 ? subject : `Re: ${subject}`,
        at: now - (hoursAgo + (bodies.length - 1 - i) * 3) * hour,
        labels: mine ? ['INBOX', 'SENT'] : ['INBOX'],
        extraHeaders: i === 0 ? [] : [['In-Reply-To', `<${ids[i - 1]}@mail.example.com>`]],
        body: text(body),
      });
    });
    threads.push({ id: ids[0], messages });
  }
  const withFiles = (who, subject, hoursAgo, labels, body, files) => {
    const id = nextId();
    threads.push({
      id,
      messages: [
        message(id, {
          from: demoPeople[who],
          to: me,
          subject,
          at: now - hoursAgo * hour,
          labels: ['INBOX', ...labels],
          body: multipart(
            'mixed',
            text(body),
            ...files.map((f) => file({ ...f, disposition: 'attachment' })),
          ),
        }),
      ],
    });
  };
  withFiles(
    'air',
    'Boarding pass: Lisbon',
    6,
    ['UNREAD', 'Travel'],
    'Your boarding pass is attached.',
    [{ mimeType: 'application/pdf', filename: 'boarding-pass.pdf', bytes: pdfBytes }],
  );
  withFiles(
    'bank',
    'December statement',
    120,
    ['Receipts'],
    'Your statement is attached as a PDF.',
    [{ mimeType: 'application/pdf', filename: 'statement-december.pdf', bytes: pdfBytes }],
  );
  withFiles('tom', 'Logo files', 48, ['STARRED', 'Projects/Launch'], 'The logo in two sizes.', [
    { mimeType: 'image/png', filename: 'logo-large.png', bytes: solidPng(48, 48, [31, 58, 95]) },
    { mimeType: 'image/png', filename: 'logo-small.png', bytes: solidPng(16, 16, [31, 58, 95]) },
  ]);
  withFiles('sofia', 'Budget sheet', 75, ['Projects/Launch'], 'The budget sheet for the launch.', [
    {
      mimeType: 'text/csv',
      filename: 'budget.csv',
      bytes: Buffer.from('item,cost\nvenue,1200\nprint,300\n'),
    },
  ]);
  const draftId = nextId();
  threads.push({
    id: draftId,
    messages: [
      message(draftId, {
        from: me,
        to: demoPeople.maya,
        subject: 'Weekend plans',
        at: now - 8 * hour,
        labels: ['DRAFT'],
        body: text('Hi Maya, are you free on Saturday for'),
      }),
    ],
  });
  return {
    profile: demoProfile,
    userLabels: ['Work', 'Travel', 'Receipts', 'Projects/Launch'].map((name) => ({
      id: name,
      name,
    })),
    threads,
  };
}

// The bytes of a small message, CR LF lines.
const rawLines = (...lines) => Buffer.from(lines.join('\r\n'), 'latin1');

// An attached message as Gmail serves it: its bytes behind an attachment id (base64, which Gmail
// does not read into) or also read into parts, the enclosed message's headers on its one part.
const attachedMessage = ({ bytes, enclosed }) => ({
  mimeType: 'message/rfc822',
  headers: [
    ['Content-Type', 'message/rfc822'],
    ...(enclosed ? [] : [['Content-Transfer-Encoding', 'base64']]),
  ],
  data: bytes,
  attachment: true,
  ...(enclosed ? { parts: [enclosed] } : {}),
});

// A message whose whole content is an attached message, read into parts; one sent in base64, whose
// bytes the card fetches; and a cover note beside an attached message without a name that holds a
// file in quoted-printable.
function attachedMessageThreads() {
  const hare = {
    mimeType: 'text/plain',
    headers: [
      ['From', 'Fabeln <fabeln@example.org>'],
      ['Subject', 'Der Hase und der Igel'],
      ['Content-Type', 'text/plain; charset=utf-8'],
    ],
    data: Buffer.from('Es war einmal ein Hase.', 'utf8'),
  };
  const html = rawLines(
    'From: Fabeln <fabeln@example.org>',
    'Subject: Der Wolf',
    'Content-Type: multipart/alternative; boundary="w"',
    '',
    '--w',
    'Content-Type: text/plain; charset=utf-8',
    '',
    'Der Wolf kam.',
    '--w',
    'Content-Type: text/html; charset=iso-8859-1',
    'Content-Transfer-Encoding: quoted-printable',
    '',
    '<p>Der Wolf kam <b>gr=FCn</b>.</p>',
    '--w--',
    '',
  );
  const withFile = rawLines(
    'From: Lager <lager@example.org>',
    'Subject: Bestand',
    'Content-Type: multipart/mixed; boundary="f"',
    '',
    '--f',
    'Content-Type: text/plain',
    '',
    'Der Bestand anbei.',
    '--f',
    'Content-Type: text/csv; name="bestand.csv"',
    'Content-Transfer-Encoding: quoted-printable',
    'Content-Disposition: attachment; filename="bestand.csv"',
    '',
    'teil,zahl',
    'nagel,3',
    '',
    '--f--',
    '',
  );
  const withFileParts = {
    mimeType: 'multipart/mixed',
    headers: [
      ['From', 'Lager <lager@example.org>'],
      ['Subject', 'Bestand'],
      ['Content-Type', 'multipart/mixed; boundary="f"'],
    ],
    parts: [
      {
        mimeType: 'text/plain',
        headers: [['Content-Type', 'text/plain']],
        data: Buffer.from('Der Bestand anbei.'),
      },
      {
        mimeType: 'text/csv',
        filename: 'bestand.csv',
        headers: [
          ['Content-Type', 'text/csv; name="bestand.csv"'],
          ['Content-Transfer-Encoding', 'quoted-printable'],
          ['Content-Disposition', 'attachment; filename="bestand.csv"'],
        ],
        data: Buffer.from('teil,zahl\r\nnagel,3\r\n'),
        attachment: true,
      },
    ],
  };
  const at = (hours) => base - hours * 3_600_000;
  return [
    {
      id: '18d0e0c0a0b00004',
      messages: [
        message('18d0e0c0a0b00004', {
          from: 'Archiv <archiv@example.org>',
          subject: 'Weitergeleitet: Der Hase und der Igel',
          at: at(4),
          labels: ['INBOX'],
          body: attachedMessage({
            bytes: rawLines(
              'From: Fabeln <fabeln@example.org>',
              'Subject: Der Hase und der Igel',
              'Content-Type: text/plain; charset=utf-8',
              '',
              'Es war einmal ein Hase.',
            ),
            enclosed: hare,
          }),
        }),
      ],
    },
    {
      id: '18d0e0c0a0b00005',
      messages: [
        message('18d0e0c0a0b00005', {
          from: 'Archiv <archiv@example.org>',
          subject: 'Weitergeleitet: Der Wolf',
          at: at(5),
          labels: ['INBOX'],
          body: attachedMessage({ bytes: html }),
        }),
      ],
    },
    {
      id: '18d0e0c0a0b00006',
      messages: [
        message('18d0e0c0a0b00006', {
          from: 'Lager <lager@example.org>',
          subject: 'Bestand weitergeleitet',
          at: at(6),
          labels: ['INBOX'],
          body: multipart(
            'mixed',
            text('Siehe die angehängte Nachricht.'),
            attachedMessage({ bytes: withFile, enclosed: withFileParts }),
          ),
        }),
      ],
    },
  ];
}

// Header text as mail programs write it: a raw Latin-1 byte inside an encoded word (Gmail hands it
// on as that character), adjacent ISO-2022-JP words across a fold, an Outlook Message-ID, two bare
// senders without a comma, and a body with bytes its charset lacks.
function headerFormThreads() {
  const at = (hours) => base - hours * 3_600_000;
  return [
    {
      id: '18d0e0c0a0b00007',
      messages: [
        {
          id: '18d0e0c0a0b00007',
          labels: ['INBOX'],
          internalDate: at(7),
          headers: [
            ['From', 'hase@example.com igel@example.com'],
            ['To', 'Me <me@example.com>'],
            ['Subject', '=?iso-8859-1?Q?Die_Hasen_und_die_Fr\u00f6sche?='],
            ['Date', new Date(at(7)).toUTCString()],
            ['Message-ID', '<!~!UENERkVCMDkAAQACAAAAAAAAAAAAAAAAABgAAAAAAAAA+w/==>'],
            ['MIME-Version', '1.0'],
          ],
          body: text('Die Frösche quakten.'),
        },
      ],
    },
    {
      id: '18d0e0c0a0b00008',
      messages: [
        message('18d0e0c0a0b00008', {
          from: 'Tanaka <tanaka@example.jp>',
          subject:
            '=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n\t=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n\tkekka',
          at: at(8),
          labels: ['INBOX'],
          body: text(Buffer.from([0x41, 0x42, 0xff, 0xfe, 0x43, 0x44]), 'euc-kr'),
        }),
      ],
    },
  ];
}

// Mail in the forms of old and odd mailers, as Gmail serves it: header text in RFC 2047 encoded
// words, a sender in the comment form, a message without a Message-ID whose body is the first of
// two named inline text parts (Gmail keeps their bytes apart), a message that is one file (the
// payload itself carries the attachment id), and HTML-escaped snippets; attached messages and the
// header forms above.
export function seedRealMail(profile) {
  const named = (bytes) => ({
    mimeType: 'text/plain',
    filename: 'msg.txt',
    headers: [
      ['Content-Type', 'text/plain; charset=iso-8859-1; name="msg.txt"'],
      ['Content-Disposition', 'inline; filename="msg.txt"'],
    ],
    data: bytes,
    attachment: true,
  });
  return {
    profile,
    userLabels: [],
    threads: [
      {
        id: '18d0e0c0a0b00001',
        messages: [
          {
            ...message('18d0e0c0a0b00001', {
              from: '=?utf-8?q?Pep=C3=A9?= Le Pew <pepe@example.org>',
              subject: '=?iso-8859-1?q?Britische_Regierung_gibt_gr=FCnes_Licht?=',
              at: base - 3_600_000,
              labels: ['INBOX', 'UNREAD'],
              body: text('Die Regierung gibt grünes Licht.\n\n\nBis bald'),
            }),
            snippet: 'timing issue &amp; is fixed &lt;really&gt;',
          },
        ],
      },
      {
        id: '18d0e0c0a0b00002',
        messages: [
          {
            id: '18d0e0c0a0b00002',
            labels: ['INBOX'],
            internalDate: base - 2 * 3_600_000,
            headers: [
              ['From', 'bbb@ddd.com (John X. Doe)'],
              ['To', 'Me <me@example.com>'],
              ['Subject', 'Old mailer'],
              ['Date', new Date(base - 2 * 3_600_000).toUTCString()],
              ['MIME-Version', '1.0'],
            ],
            body: multipart(
              'mixed',
              named(Buffer.from('Gr\xfc\xdfe aus dem alten Programm', 'latin1')),
              named(Buffer.from('second part', 'latin1')),
            ),
            snippet: 'Grüße aus dem &quot;alten&quot; Programm',
          },
        ],
      },
      {
        id: '18d0e0c0a0b00003',
        messages: [
          message('18d0e0c0a0b00003', {
            from: 'Reports <reports@example.org>',
            subject: 'The file alone',
            at: base - 3 * 3_600_000,
            labels: ['INBOX'],
            body: file({
              mimeType: 'text/csv',
              filename: 'test.csv',
              bytes: Buffer.from('id,name\r\n1,Alpha\r\n'),
              disposition: 'attachment',
            }),
          }),
        ],
      },
      ...attachedMessageThreads(),
      ...headerFormThreads(),
    ],
  };
}
