// The seeded mailboxes of the fake Gmail server. Every body is stored as the bytes of its own
// charset, so the page's decoding is tested on what a real mailbox holds. Ids are 16 hex digits
// and dates fixed, so tests can name them.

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
export function seedGenerated(count, profile = seedPrimary().profile) {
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
          body: text(`Body of generated thread ${i + 1}.`),
        }),
      ],
    };
  });
  return { profile, userLabels: [], threads };
}

// The seeded mailbox of an e-mail address: the two known accounts, else an empty one.
export function seedFor(email) {
  for (const seed of [seedPrimary(), seedSecond()]) if (seed.profile.email === email) return seed;
  return { profile: { sub: email, email, email_verified: true }, userLabels: [], threads: [] };
}

// The reader's mailbox: mail that tries to run script and load images by itself (from
// `imagesOrigin`), mail that sizes itself by the viewport, an image that never finishes, and files
// whose names aim outside the download folder.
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
  const thread = (id, subject, body, at) => ({
    id,
    messages: [
      message(id, {
        from: 'Reader Seed <seed@example.org>',
        to: profile.email,
        subject,
        at,
        labels: ['INBOX'],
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
    ],
  };
}

// The agent home's mailbox: a newsletter whose List-Unsubscribe header offers a one-click link on
// `unsubscribeOrigin` (and no link in its body, so the header's is the only one the page can
// find), and two HTML letters for the items the agent flags.
export const agentHomeThreads = {
  newsletter: '18f0000000000001',
  contract: '18f0000000000002',
  invoice: '18f0000000000003',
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

// One thread of `count` HTML messages, for timing the reader.
export function seedHtmlThread(count, profile) {
  const id = '18e0000000000000';
  const messages = Array.from({ length: count }, (_, i) =>
    message((0x18e0000000000000n + BigInt(i)).toString(16), {
      from: `Sender ${i} <sender${i}@example.org>`,
      to: profile.email,
      subject: 'A long thread',
      at: base - (count - i) * 60_000,
      labels: ['INBOX'],
      body: html(
        `<table width="600" align="center"><tr><td style="padding:16px">` +
          `<h2>Message ${i + 1}</h2>${'<p>Some text of a newsletter paragraph.</p>'.repeat(8)}` +
          `</td></tr></table>`,
      ),
    }),
  );
  return { profile, userLabels: [], threads: [{ id, messages }] };
}
