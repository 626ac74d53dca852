// Outgoing mail read back by a strict receiver: Python's email package with policy SMTP.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { htmlToText } from '../model/htmlToText';
import { wrapHtmlBody } from '../model/mime';
import { listAttachments } from '../model/message';
import {
  forwardAttachments,
  forwardQuoteHtml,
  forwardSubject,
  replyFields,
} from '../model/replyForward';
import { message, multipart, part } from '../model/testMessages';
import { rawMessage, type OutgoingMessage } from './outgoing';

interface Report {
  defects: string[];
  sevenBit: boolean;
  bareLineEnds: boolean;
  longestHeaderLine: number;
  longestLine: number;
  headers: Record<string, { text: string; addresses?: [string, string][] }>;
  parts: {
    type: string;
    encoding: string;
    filename: string | null;
    subject?: string;
    text?: string;
    data?: string;
  }[];
}

const checker = path.join(__dirname, '../../test/strictMime.py');

function readStrictly(raws: string[]): Report[] {
  const run = spawnSync('python3', [checker], { input: JSON.stringify(raws), encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`strictMime.py failed: ${run.stderr}`);
  return JSON.parse(run.stdout) as Report[];
}

const lineEnds = (text: string) => text.replace(/\r\n|\r/g, '\n');

// Bodies that meet every rule of the text encoding: lines of any length, characters of one to
// four bytes at every place a soft break can fall, trailing blanks, lines a relay would touch.
const aligned = Array.from({ length: 8 }, (_, i) => `${'a'.repeat(70 + i)}é日😀x`).join('\n');
const bodies: [string, string][] = [
  ['long lines', `${'word '.repeat(200)}\n${'x'.repeat(1500)}`],
  ['non-ASCII at every column', aligned],
  ['mixed scripts', 'Grüße, café, 日本語のテキスト, emoji 😀👍🏽 and a flag 🇯🇵. '.repeat(8)],
  ['trailing blanks', 'two spaces  \ntab\t\n  \nend with a space '],
  ['lines a relay touches', 'From here on\n.\n.hidden\nFrom\nFromage\n=3D is not a code'],
  ['bare LF, CR and CR LF', 'one\ntwo\r\nthree\rfour\n\nsix\n'],
  ['empty', ''],
];

const fileBytes = Uint8Array.from({ length: 3000 }, (_, i) => (i * 31 + 7) % 256);
const fileBase64 = btoa(String.fromCharCode(...fileBytes));

const original = message(
  {
    From: 'Jérôme Müller <jerome@example.org>',
    To: 'me@example.com',
    Subject: 'Budget für 2027 — 日本 office',
    'Message-ID': '<original-1@mail.example.org>',
    References: Array.from(
      { length: 6 },
      (_, i) => `<earlier-${i}-abcdefgh@mail.example.org>`,
    ).join(' '),
  },
  multipart('multipart/mixed', [
    part(
      'text/html',
      '<p>Numbers for <b>Q1</b>:</p><ul><li>Rent 1 200 €</li><li>Travel</li></ul>' +
        '<p>See <a href="https://example.org/budget">the sheet</a>.</p>',
    ),
    part(
      'application/pdf',
      { attachmentId: 'att1', size: fileBytes.length },
      {},
      { filename: 'Übersicht der Ausgaben für das Geschäftsjahr 2027 (Entwurf).pdf' },
    ),
  ]),
);

function fromHtml(html: string, fields: Omit<OutgoingMessage, 'html' | 'text'>): OutgoingMessage {
  return { ...fields, html, text: htmlToText(html) };
}

const replyHtml =
  '<p>Thanks, looks good.</p><blockquote><p>Numbers for <b>Q1</b>:</p><ul><li>Rent</li>' +
  '<li>Travel</li></ul><p>See <a href="https://example.org/budget">the sheet</a>.</p></blockquote>';
const forwardHtml = `<p>For you.</p>${forwardQuoteHtml(original)}`;

const written: [string, OutgoingMessage][] = [
  ...bodies.map(([name, text]): [string, OutgoingMessage] => [
    `body: ${name}`,
    { to: 'a@example.com', subject: name, html: `<pre>${text}</pre>`, text },
  ]),
  [
    'non-ASCII subject and display names',
    {
      to: '"Doe, John" <j@example.com>, Jérôme Müller <jm@example.org>, "Zoë \\"Z\\" Ünal" <z@example.org>, plain@example.com, John Q. Public <q@example.com>, ',
      cc: '日本 太郎 <taro@example.jp>',
      bcc: 'Ærøskøbing Færgefart <ferry@example.dk>',
      subject: `Grüße aus Köln — 日本の会議について 😀 ${'und noch mehr Text '.repeat(4)}`,
      html: '<p>Hi</p>',
      text: 'Hi',
    },
  ],
  [
    'long ASCII subject and one that looks encoded',
    {
      to: 'a@example.com',
      subject: `${'A subject that goes on '.repeat(8)}=?UTF-8?B?eA==?=`,
      html: '<p>x</p>',
      text: 'x',
    },
  ],
  [
    'reply with quoted HTML',
    fromHtml(replyHtml, {
      ...replyFields(original, 'me@example.com'),
      subject: replyFields(original, 'me@example.com').subject,
    }),
  ],
  [
    'reply to a message without a Message-ID',
    {
      ...replyFields(message({ From: 'Old Mailer <old@example.org>', Subject: 'Hi' }), ''),
      html: '<p>Hello</p>',
      text: 'Hello',
    },
  ],
  [
    'forward with attachments',
    {
      ...fromHtml(forwardHtml, { to: 'kim@example.com', subject: forwardSubject(original) }),
      attachments: [
        {
          filename: 'Übersicht der Ausgaben für das Geschäftsjahr 2027 (Entwurf).pdf',
          mimeType: 'application/pdf',
          data: fileBase64,
        },
        { filename: 'a"b.txt', mimeType: 'text/plain', data: btoa('quoted name\n') },
        { filename: 'plain.txt', mimeType: 'text/plain', data: btoa('plain\n') },
      ],
    },
  ],
];

describe('outgoing mail read by a strict receiver', () => {
  const reports = readStrictly(written.map(([, outgoing]) => rawMessage(outgoing)));
  const cases = written.map(([name, outgoing], i) => [name, outgoing, reports[i]] as const);

  it.each(cases)(
    '%s: no defects, 7-bit, CR LF only, lines of at most 76',
    (_name, _out, report) => {
      expect(report.defects).toEqual([]);
      expect(report.sevenBit).toBe(true);
      expect(report.bareLineEnds).toBe(false);
      expect(report.longestHeaderLine).toBeLessThanOrEqual(76);
      expect(report.longestLine).toBeLessThanOrEqual(76);
    },
  );

  it.each(cases)('%s: both text parts decode to what was written', (_name, outgoing, report) => {
    const text = report.parts.filter((p) => p.type.startsWith('text/') && p.filename === null);
    expect(text.map((p) => [p.type, p.encoding])).toEqual([
      ['text/plain', 'quoted-printable'],
      ['text/html', 'quoted-printable'],
    ]);
    expect(text[0].text).toBe(lineEnds(outgoing.text));
    expect(text[1].text).toBe(lineEnds(wrapHtmlBody(outgoing.html)));
  });

  it.each(cases)('%s: headers decode to what was typed', (_name, outgoing, report) => {
    expect(report.headers.Subject.text).toBe(outgoing.subject);
    // A threading header with nothing to refer to is left out rather than sent empty.
    expect(report.headers['In-Reply-To']?.text).toBe(outgoing.inReplyTo || undefined);
    expect(report.headers.References?.text).toBe(outgoing.references || undefined);
  });

  it('reads every recipient with its display name', () => {
    const report = reports[written.findIndex(([name]) => name.startsWith('non-ASCII subject'))];
    expect(report.headers.To.addresses).toEqual([
      ['Doe, John', 'j@example.com'],
      ['Jérôme Müller', 'jm@example.org'],
      ['Zoë "Z" Ünal', 'z@example.org'],
      ['', 'plain@example.com'],
      ['John Q. Public', 'q@example.com'],
    ]);
    expect(report.headers.Cc.addresses).toEqual([['日本 太郎', 'taro@example.jp']]);
    expect(report.headers.Bcc.addresses).toEqual([['Ærøskøbing Færgefart', 'ferry@example.dk']]);
  });

  it('keeps every file of a forward, byte for byte and by name', () => {
    const report = reports[written.findIndex(([name]) => name.startsWith('forward'))];
    const files = report.parts.filter((p) => p.filename !== null);
    expect(files.map((p) => [p.filename, p.type, p.encoding])).toEqual([
      [
        'Übersicht der Ausgaben für das Geschäftsjahr 2027 (Entwurf).pdf',
        'application/pdf',
        'base64',
      ],
      ['a"b.txt', 'text/plain', 'base64'],
      ['plain.txt', 'text/plain', 'base64'],
    ]);
    expect(files[0].data).toBe(fileBase64);
  });

  it('writes the plain-text part of a reply and a forward as their HTML says', () => {
    const parts = (prefix: string) =>
      reports[written.findIndex(([name]) => name.startsWith(prefix))].parts;
    expect(parts('reply')[0].text).toBe(
      [
        'Thanks, looks good.',
        '',
        '> Numbers for Q1:',
        '>',
        '> - Rent',
        '> - Travel',
        '>',
        '> See the sheet <https://example.org/budget>.',
      ].join('\n'),
    );
    expect(parts('forward')[0].text).toContain(
      [
        'Numbers for Q1:',
        '',
        '- Rent 1 200 €',
        '- Travel',
        '',
        'See the sheet <https://example.org/budget>.',
      ].join('\n'),
    );
  });
});

// Replies and forwards of mail as real mailers write it: whatever the parent held, what goes out
// is read by the strict receiver without a defect.
describe('replies and forwards of odd mail read by a strict receiver', () => {
  const reply = (headers: Record<string, string>): OutgoingMessage => ({
    ...replyFields(message(headers), 'me@example.com'),
    html: '<p>Thanks</p>',
    text: 'Thanks',
  });
  const attached = (filename: string, data: string | Uint8Array) => ({
    filename,
    mimeType: 'message/rfc822',
    data: btoa(
      String.fromCharCode(...(typeof data === 'string' ? new TextEncoder().encode(data) : data)),
    ),
  });
  const inner = (subject: string, body: string) =>
    `From: a@example.org\r\nSubject: ${subject}\r\nMIME-Version: 1.0\r\n` +
    `Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n${body}\r\n`;

  const sent: [string, OutgoingMessage][] = [
    [
      'a subject in unknown-8bit and an id without brackets',
      reply({
        From: 'a@example.org',
        Subject: '=?unknown-8bit?q?Gr=FC=DFe?= =',
        'Message-Id': '42@example.org',
        'In-Reply-To': '<41@example.org>',
      }),
    ],
    [
      'a quoted local part with a blank',
      reply({ From: '<"System Administrator"@example.com>', Subject: 'Disk full' }),
    ],
    [
      'a bracketed word in the name',
      reply({ From: 'John <middle> Doe <jdoe@machine.example>', Subject: 'Hi' }),
    ],
    [
      'an Outlook id, a folded ISO-2022-JP subject and two bare senders',
      reply({
        From: 'a@example.com b@example.com',
        Subject:
          'Re: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n\t=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n\tend',
        'Message-ID': '<!~!UENERkVCMDkAAQACAAAAAAAAAAAAAAAAABgAAAAAAAAA+w/==>',
      }),
    ],
    [
      'forwarding a subject with a raw Latin-1 byte',
      {
        to: 'kim@example.com',
        subject: forwardSubject(
          message({ Subject: '=?iso-8859-1?Q?Die_Hasen_und_die_Fr\u00f6sche?=' }),
        ),
        html: '<p>See</p>',
        text: 'See',
      },
    ],
    [
      'forwarding a message holding files',
      {
        to: 'kim@example.com',
        subject: 'Fwd: files',
        html: '<p>See</p>',
        text: 'See',
        attachments: [
          attached(
            'files.eml',
            [
              'Subject: files',
              'Content-Type: multipart/mixed; boundary="b"',
              '',
              '--b',
              'Content-Type: text/plain',
              '',
              'inner text',
              '--b',
              'Content-Type: text/csv; name="qp.csv"',
              'Content-Transfer-Encoding: quoted-printable',
              'Content-Disposition: attachment; filename="qp.csv"',
              '',
              'a=3Db',
              '--b',
              'Content-Type: application/octet-stream; name="raw.bin"',
              'Content-Transfer-Encoding: 8bit',
              '',
              'Gr\u00fc\u00dfe',
              '--b--',
              '',
            ].join('\r\n'),
          ),
        ],
      },
    ],
    [
      'a forward of attached messages',
      {
        to: 'kim@example.com',
        subject: 'Fwd: three',
        html: '<p>See</p>',
        text: 'See',
        attachments: [
          attached('ascii.eml', inner('ASCII', 'plain text')),
          attached('utf8.eml', inner('UTF-8', 'Grüße aus Köln')),
          attached('latin1.eml', Uint8Array.from([0x53, 0x3a, 0x20, 0xe9, 0x0d, 0x0a])),
        ],
      },
    ],
  ];
  const reports = readStrictly(sent.map(([, outgoing]) => rawMessage(outgoing)));
  const report = (prefix: string) => reports[sent.findIndex(([name]) => name.startsWith(prefix))];

  it.each(sent.map(([name], i) => [name, reports[i]] as const))(
    '%s: no defects, CR LF only',
    (_name, found) => {
      expect(found.defects).toEqual([]);
      expect(found.bareLineEnds).toBe(false);
      expect(found.longestHeaderLine).toBeLessThanOrEqual(76);
    },
  );

  it('re-encodes the subject whole and threads by bracketed ids', () => {
    const found = report('a subject in unknown-8bit');
    expect(found.sevenBit).toBe(true);
    expect(found.headers.Subject.text).toBe('Re: Grüße =');
    expect(found.headers['In-Reply-To'].text).toBe('<42@example.org>');
    expect(found.headers.References.text).toBe('<41@example.org> <42@example.org>');
  });

  it('threads on an Outlook id and unfolds the subject without a tab, to the first sender', () => {
    const found = report('an Outlook id');
    const id = '<!~!UENERkVCMDkAAQACAAAAAAAAAAAAAAAAABgAAAAAAAAA+w/==>';
    expect(found.headers['In-Reply-To'].text).toBe(id);
    expect(found.headers.References.text).toBe(id);
    expect(found.headers.Subject.text).toBe('Re: テストテスト end');
    expect(found.headers.To.addresses).toEqual([
      ['', 'a@example.com'],
      ['', 'b@example.com'],
    ]);
  });

  it('encodes the decoded subject of a raw 8-bit word afresh', () => {
    const found = report('forwarding a subject');
    expect(found.sevenBit).toBe(true);
    expect(found.headers.Subject.text).toBe('Fwd: Die Hasen und die Frösche');
  });

  it('sends every file inside an attached message in base64, the message itself unencoded', () => {
    const found = report('forwarding a message holding files').parts;
    expect(found.map((p) => [p.type, p.encoding, p.filename])).toEqual([
      ['text/plain', 'quoted-printable', null],
      ['text/html', 'quoted-printable', null],
      ['message/rfc822', '7bit', 'files.eml'],
      ['text/plain', '', null],
      ['text/csv', 'base64', 'qp.csv'],
      ['application/octet-stream', 'base64', 'raw.bin'],
    ]);
    expect(found.slice(3).map((p) => p.text ?? atob(p.data!))).toEqual([
      'inner text',
      'a=b',
      'Gr\u00c3\u00bc\u00c3\u009fe',
    ]);
  });

  it.each([
    ['a quoted local part', [['', '"System Administrator"@example.com']]],
    ['a bracketed word', [['John <middle> Doe', 'jdoe@machine.example']]],
  ])('replies to %s at the address as written', (prefix, addresses) => {
    expect(report(prefix).headers.To.addresses).toEqual(addresses);
  });

  it('sends an attached message unencoded, and one it cannot as bytes', () => {
    const files = report('a forward').parts.filter((p) => p.filename !== null);
    expect(files.map((p) => [p.filename, p.type, p.encoding, p.subject])).toEqual([
      ['ascii.eml', 'message/rfc822', '7bit', 'ASCII'],
      ['utf8.eml', 'message/rfc822', '8bit', 'UTF-8'],
      ['latin1.eml', 'application/octet-stream', 'base64', undefined],
    ]);
    expect(report('a forward').parts.map((p) => p.text)).toContain('Grüße aus Köln\n');
  });

  it('forwards a file inside an attached message once, inside it, unless the message is left out', async () => {
    // Gmail lists the attached message's own csv as a part of its own beside the .eml.
    const innerBytes = [
      'Subject: Bestand',
      'Content-Type: multipart/mixed; boundary="i"',
      '',
      '--i',
      'Content-Type: text/plain',
      '',
      'siehe Anhang',
      '--i',
      'Content-Type: text/csv; name="Bestand.csv"',
      'Content-Disposition: attachment; filename="Bestand.csv"',
      'Content-Transfer-Encoding: base64',
      '',
      btoa('Hase;3\r\n'),
      '--i--',
      '',
    ].join('\r\n');
    const parent = message(
      { Subject: 'Fwd: Bestand' },
      multipart('multipart/mixed', [
        part('text/plain', 'cover note'),
        {
          ...multipart('message/rfc822', [
            multipart(
              'multipart/mixed',
              [
                part('text/plain', 'siehe Anhang'),
                part('text/csv', { attachmentId: 'CSV' }, {}, { filename: 'Bestand.csv' }),
              ],
              { Subject: 'Bestand' },
            ),
          ]),
          body: { attachmentId: 'EML', size: innerBytes.length },
        },
        part('application/pdf', { attachmentId: 'PDF' }, {}, { filename: 'Preise.pdf' }),
      ]),
    );
    const data: Record<string, string> = {
      EML: btoa(innerBytes),
      CSV: btoa('Hase;3\r\n'),
      PDF: btoa('%PDF-1.4'),
    };
    const listed = listAttachments(parent);
    expect(listed.map((file) => file.filename)).toEqual([
      'Bestand.eml',
      'Bestand.csv',
      'Preise.pdf',
    ]);
    const forward = async (kept: typeof listed) => ({
      to: 'kim@example.com',
      subject: 'Fwd: Fwd: Bestand',
      html: '<p>See</p>',
      text: 'See',
      attachments: await forwardAttachments(kept, async (file) => data[file.attachmentId]),
    });
    const [whole, withoutEml] = readStrictly([
      rawMessage(await forward(listed)),
      rawMessage(await forward(listed.filter((file) => file.filename !== 'Bestand.eml'))),
    ]);
    const files = (found: Report) =>
      found.parts.filter((p) => p.filename !== null).map((p) => [p.type, p.filename]);
    expect(whole.defects).toEqual([]);
    expect(files(whole)).toEqual([
      ['message/rfc822', 'Bestand.eml'],
      ['text/csv', 'Bestand.csv'], // the one inside the .eml
      ['application/pdf', 'Preise.pdf'],
    ]);
    expect(files(withoutEml)).toEqual([
      ['text/csv', 'Bestand.csv'],
      ['application/pdf', 'Preise.pdf'],
    ]);
    expect(withoutEml.parts.find((p) => p.filename === 'Bestand.csv')!.text).toBe('Hase;3\n');
  });
});
