import { describe, expect, it } from 'vitest';
import {
  draftFromMessage,
  enclosedMessageBody,
  extractBody,
  headerValue,
  listAttachments,
  messageSubject,
  parseSender,
} from './message';
import { message, multipart, part } from './testMessages';
import type { GmailMessagePart } from './types';

const bytes = (...values: number[]) => new Uint8Array(values);
const latin1 = { 'Content-Type': 'text/plain; charset=iso-8859-1' };

describe('reading headers', () => {
  it.each([
    ['Alice <alice@example.org>', { name: 'Alice', email: 'alice@example.org' }],
    ['"Doe, John" <john@example.com>', { name: 'Doe, John', email: 'john@example.com' }],
    ['  Spaced   <s@example.com>', { name: 'Spaced', email: 's@example.com' }],
    ['<only@example.com>', { name: 'only@example.com', email: 'only@example.com' }],
    ['plain@example.com', { name: 'plain@example.com', email: 'plain@example.com' }],
    ['Trailing <t@example.com> x', { name: 'Trailing', email: 't@example.com' }],
    ['bbb@ddd.com (John X. Doe)', { name: 'John X. Doe', email: 'bbb@ddd.com' }],
    [
      '=?utf-8?q?Pep=C3=A9?= Le Pew <p@example.com>',
      { name: 'Pepé Le Pew', email: 'p@example.com' },
    ],
    ['', { name: '', email: '' }],
  ])('From %j gives %j', (from, expected) => {
    expect(parseSender(message(from === '' ? {} : { From: from }))).toEqual(expected);
  });

  it.each([
    [{ Subject: 'Hello' }, 'Hello'],
    [{ Subject: '' }, '(no subject)'],
    [{}, '(no subject)'],
    [{ SUBJECT: 'Any case' }, 'Any case'],
    [{ Subject: '=?iso-8859-1?q?gr=FCnes_Licht?=' }, 'grünes Licht'],
    [{ Subject: 'A long\r\n\tfolded subject' }, 'A long folded subject'],
    [{ Subject: 'Unfolded by Gmail:\ttab kept' }, 'Unfolded by Gmail: tab kept'],
    [{ Subject: 'Re: =?utf-8?q?tab=09inside?=\r\n =?utf-8?q?_too?=' }, 'Re: tab inside too'],
  ])('subject of %j is %j', (headers, expected) =>
    expect(messageSubject(message(headers))).toBe(expected),
  );

  it('takes the first of repeated headers and the empty text for a missing one', () => {
    const m = message({ Received: 'first' });
    m.payload!.headers!.push({ name: 'received', value: 'second' });
    expect(headerValue(m, 'RECEIVED')).toBe('first');
    expect(headerValue(m, 'X-Missing')).toBe('');
  });
});

describe('decoding bodies', () => {
  // The body is read in the part's own charset; a label the decoder refuses falls back to UTF-8.
  it.each([
    ['text/plain; charset=iso-8859-1', bytes(0x63, 0x61, 0x66, 0xe9), 'café'],
    ['text/plain; charset=windows-1252', bytes(0x80, 0x35), '€5'],
    ['text/plain; charset=koi8-r', bytes(0xf0, 0xd2, 0xc9, 0xd7, 0xc5, 0xd4), 'Привет'],
    ['text/plain; charset=shift_jis', bytes(0x82, 0xb1, 0x82, 0xf1), 'こん'],
    ['text/plain; charset="ISO-8859-1"; format=flowed', bytes(0xe0), 'à'],
    ['text/plain', new TextEncoder().encode('naïve'), 'naïve'],
    ['text/plain; charset=x-no-such-charset', new TextEncoder().encode('naïve'), 'naïve'],
    ['text/plain; charset=iso-2022-kr', new TextEncoder().encode('naïve'), 'naïve'],
    [
      'text/plain; charset="UTF-7"',
      new TextEncoder().encode('a +AD4- b +ZeVnLIqe-, 1+-1'),
      'a > b 日本語, 1+1',
    ],
    ['text/plain; charset=utf-7', new TextEncoder().encode('+2D3eAA-'), '\u{1f600}'],
    ['text/plain; charset=us-ascii', new TextEncoder().encode('naïve'), 'naïve'],
    ['text/plain; charset=us-ascii', bytes(0x63, 0x61, 0x66, 0xe9), 'café'],
    ['text/plain; charset=unknown-8bit', bytes(0x93, 0x71, 0x94), '“q”'],
    ['text/plain; charset=x-no-such-charset', bytes(0xe9), 'é'],
    // Bytes a charset lacks show as one U+FFFD per run, where they were.
    ['text/plain; charset=euc-kr', bytes(0x41, 0xff, 0xfe, 0x42, 0xff, 0x43), 'A\ufffdB\ufffdC'],
    ['text/plain; charset=utf-8', bytes(0x41, 0xc3, 0xff, 0xfe, 0x42), 'A\ufffdB'],
    ['text/plain; charset=windows-1252', bytes(0x41, 0x81, 0x8d, 0x42, 0x9d), 'A\ufffdB\ufffd'],
    [
      'text/plain; charset=iso-2022-jp',
      bytes(0x41, 0x1b, 0x24, 0x42, 0xff, 0xff, 0x1b, 0x28, 0x42, 0x42),
      'A\ufffdB',
    ],
  ])('%s', (contentType, body, expected) => {
    const m = message(
      {},
      multipart('multipart/alternative', [
        part('text/plain', body, { 'Content-Type': contentType }),
      ]),
    );
    expect(extractBody(m).content).toBe(expected);
  });

  // A part read once is read from memory after; a part whose bytes or charset changed is read anew.
  it.each([
    ['its data', (p: GmailMessagePart) => (p.body = part('text/plain', 'second').body), 'second'],
    ['its charset', (p: GmailMessagePart) => (p.headers = part('', '', latin1).headers), 'Ã©'],
  ])('a part read again after a change of %s gives its new text', (_what, change, expected) => {
    const body = part('text/plain', bytes(0xc3, 0xa9), { 'Content-Type': 'text/plain' });
    const m = message({}, multipart('multipart/alternative', [body]));
    expect(extractBody(m).content).toBe('é');
    expect(extractBody(m).content).toBe('é');
    change(body);
    expect(extractBody(m).content).toBe(expected);
  });
});

describe('choosing the body', () => {
  const html = (s: string, headers = {}) => part('text/html', s, headers);
  const text = (s: string) => part('text/plain', s);

  it.each([
    [
      'first html part',
      multipart('multipart/alternative', [text('plain'), html('<b>rich</b>')]),
      '<b>rich</b>',
      true,
    ],
    [
      'html behind an attachment id falls back to text',
      multipart('multipart/alternative', [
        text('plain'),
        part('text/html', { attachmentId: 'A1' }),
      ]),
      'plain',
      false,
    ],
    [
      'nested html is found',
      multipart('multipart/mixed', [multipart('multipart/alternative', [html('<i>deep</i>')])]),
      '<i>deep</i>',
      true,
    ],
    [
      'an html file marked as attachment is not the body',
      multipart('multipart/mixed', [
        text('the letter'),
        html('<p>a file</p>', { 'Content-Disposition': 'attachment; filename="page.html"' }),
      ]),
      'the letter',
      false,
    ],
    [
      'the text of an attached message is not the body',
      multipart('multipart/mixed', [
        multipart('message/rfc822', [html('<p>forwarded</p>')]),
        text('the cover note'),
      ]),
      'the cover note',
      false,
    ],
    [
      'the first of two named inline text parts, as an old mailer writes them',
      multipart('multipart/mixed', [
        part(
          'text/plain',
          'first',
          { 'Content-Disposition': 'inline; filename="msg.txt"' },
          {
            filename: 'msg.txt',
          },
        ),
        part(
          'text/plain',
          'second',
          { 'Content-Disposition': 'inline; filename="msg.txt"' },
          {
            filename: 'msg.txt',
          },
        ),
      ]),
      'first',
      false,
    ],
    ['single-part html', html('<p>one</p>'), '<p>one</p>', true],
    ['single-part text', text('only text'), 'only text', false],
    ['no data at all', multipart('multipart/mixed', []), '', false],
  ])('%s', (_name, payload, content, isHtml) => {
    expect(extractBody(message({}, payload))).toEqual({ content, isHtml, pendingCidImages: [] });
  });

  // Gmail keeps the bytes of a part with a file name apart, behind an attachment id.
  it('fetches the first named inline text part and lists each other file once', () => {
    const named = (id: string, name: string, disposition: string) =>
      part(
        'text/plain',
        { attachmentId: id, size: 10 },
        { 'Content-Type': 'text/plain; charset=iso-8859-1', 'Content-Disposition': disposition },
        { filename: name },
      );
    const m = message(
      {},
      multipart('multipart/mixed', [
        named('A1', 'note.txt', 'inline; filename="note.txt"'),
        named('A2', 'note.txt', 'inline; filename="note.txt"'),
        named('A3', 'note.txt', 'attachment; filename="note.txt"'),
      ]),
      { id: 'old1' },
    );
    expect(extractBody(m)).toEqual({
      content: '',
      isHtml: false,
      pendingCidImages: [],
      pendingText: { attachmentId: 'A1', messageId: 'old1', charset: 'iso-8859-1' },
    });
    expect(listAttachments(m).map((a) => [a.filename, a.attachmentId])).toEqual([
      ['note.txt', 'A2'],
      ['note.txt', 'A3'],
    ]);
  });

  it('inlines images it holds, leaves the rest pending, and only for plain image types', () => {
    const payload = multipart('multipart/related', [
      html(
        `<img src="cid:a@x"><img SRC='CID:b@x'><img src="cid:c@x"><img data-src="cid:a@x"><img src = "cid:a@x"><img src="cid:evil@x">`,
      ),
      part('image/png', bytes(1, 2, 250), { 'Content-ID': '<a@x>' }),
      part('image/gif', { attachmentId: 'ATT_b-1' }, { 'Content-ID': '<b@x>' }),
      part('image/svg+xml;charset=x" onload="x', bytes(1), { 'Content-ID': '<evil@x>' }),
    ]);
    const body = extractBody(message({}, payload, { id: 'msg1' }));
    expect(body.content).toBe(
      `<img src="data:image/png;base64,AQL6"><img SRC='CID:b@x'><img src="cid:c@x"><img data-src="cid:a@x"><img src = "cid:a@x"><img src="cid:evil@x">`,
    );
    expect(body.pendingCidImages).toEqual([
      { cid: 'b@x', mimeType: 'image/gif', attachmentId: 'ATT_b-1', messageId: 'msg1' },
    ]);
  });
});

describe('listAttachments', () => {
  const image = (cid: string, disposition?: string) =>
    part(
      'image/png',
      { attachmentId: `att-${cid}`, size: 10 },
      { 'Content-ID': `<${cid}>`, ...(disposition ? { 'Content-Disposition': disposition } : {}) },
      { filename: `${cid}.png` },
    );

  it('lists files and inline images the shown HTML does not reference', () => {
    const payload = multipart('multipart/mixed', [
      part('text/html', '<img src="cid:shown">'),
      image('shown'),
      image('shown-inline', 'inline'),
      image('unreferenced'),
      image('as-file', 'Attachment; filename="as-file.png"'),
      part('application/pdf', { attachmentId: 'pdf1', size: 99 }, {}, { filename: 'résumé.pdf' }),
      part('application/pdf', { attachmentId: 'pdf2', size: 5 }, {}, { filename: '' }),
      part('application/pdf', bytes(1), {}, { filename: 'inline-bytes.pdf' }),
    ]);
    const m = message({}, payload, { id: 'msg7' });
    m.payload!.parts![0] = part(
      'text/html',
      '<img src="cid:shown"><img src="cid:shown-inline"><img src="cid:as-file">',
    );
    expect(listAttachments(m).map((a) => a.filename)).toEqual([
      'unreferenced.png',
      'as-file.png',
      'résumé.pdf',
    ]);
    expect(listAttachments(m)[2]).toEqual({
      filename: 'résumé.pdf',
      mimeType: 'application/pdf',
      size: 99,
      attachmentId: 'pdf1',
      messageId: 'msg7',
    });
  });
  it.each([
    ['line and paragraph separators', 'a\u2028b\u2029c.txt', 'abc.txt'],
    ['a right-to-left override', 'invoice\u202etxt.exe', 'invoicetxt.exe'],
    ['isolates and marks', '\u2066a\u200fb\u2069\u200e.pdf', 'ab.pdf'],
    ['C0 and C1 controls', 'a\u0000b\u001b\u007f\u0085c.txt', 'abc.txt'],
    ['nothing readable', '\u2028\u202e', 'attachment'],
    ['a name kept as it is', 'Quote " \u{1f600} résumé.pdf', 'Quote " \u{1f600} résumé.pdf'],
  ])('names a file with %s as it is saved', (_, filename, shown) => {
    const file = part('application/pdf', { attachmentId: 'f1', size: 1 }, {}, { filename });
    const m = message({}, multipart('multipart/mixed', [part('text/plain', 'hi'), file]));
    expect(listAttachments(m).map((a) => a.filename)).toEqual([shown]);
  });
});

// A message whose whole body is one part: Gmail gives the payload itself the file name and the
// attachment id, with no parts under it.
describe('a message that is one part', () => {
  const payload = (mimeType: string, disposition: string | undefined, filename: string) =>
    part(
      mimeType,
      { attachmentId: 'ANGjdJ_top', size: 22 },
      {
        'Content-Type': `${mimeType}; name="${filename}"`,
        ...(disposition ? { 'Content-Disposition': `${disposition}; filename="${filename}"` } : {}),
      },
      { partId: '', filename },
    );

  it.each([
    [
      'a CSV file marked as attachment',
      payload('text/csv', 'attachment', 'test.csv'),
      ['test.csv'],
      undefined,
    ],
    [
      'a text file marked as attachment',
      payload('text/plain', 'attachment', 'notes.txt'),
      ['notes.txt'],
      undefined,
    ],
    [
      'a PDF with no disposition',
      payload('application/pdf', undefined, 'a.pdf'),
      ['a.pdf'],
      undefined,
    ],
    [
      'a named inline text, which is the body',
      payload('text/plain', 'inline', 'msg.txt'),
      [],
      'ANGjdJ_top',
    ],
  ])('%s', (_name, top, files, fetchedBody) => {
    const m = message({ From: 'a@example.com', Subject: 'S' }, top, { id: 'one1' });
    expect(listAttachments(m)).toEqual(
      files.map((filename) => ({
        filename,
        mimeType: top.mimeType,
        size: 22,
        attachmentId: 'ANGjdJ_top',
        messageId: 'one1',
      })),
    );
    expect(extractBody(m).pendingText?.attachmentId).toBe(fetchedBody);
    expect(extractBody(m).content).toBe('');
  });
});

// A message whose content is an attached message, as Gmail gives it (read into parts, or its bytes
// alone when it was sent in base64), and one beside a cover note.
describe('attached messages', () => {
  const crlf = (lines: string[]) => lines.join('\r\n');
  const innerHeaders = (subject: string) => ({ From: 'a@example.org', Subject: subject });
  const enclosing = (
    inner: GmailMessagePart | Uint8Array | { attachmentId: string },
    extra: Partial<GmailMessagePart> = {},
  ) =>
    'mimeType' in inner
      ? { ...multipart('message/rfc822', [inner]), ...extra }
      : { ...part('message/rfc822', inner), ...extra };
  const rawInner = new TextEncoder().encode(
    crlf([
      'From: b@example.org',
      'Subject: =?iso-8859-1?q?gr=FCn?=',
      'Content-Type: multipart/alternative; boundary="in"',
      '',
      'preamble',
      '--in',
      'Content-Type: multipart/mixed; boundary="in2"',
      '',
      '--in2',
      'Content-Type: text/plain; charset=utf-8',
      '',
      'plain',
      '--in2--',
      '--in',
      'Content-Type: text/html; charset=iso-8859-1',
      'Content-Transfer-Encoding: quoted-printable',
      '',
      '<p>Gr=FC=DFe, a soft=',
      ' break</p>',
      '--in--',
      'epilogue',
    ]),
  );
  const b64Inner = new TextEncoder().encode(
    crlf([
      'Subject: inside',
      'Content-Type: message/rfc822',
      'Content-Transfer-Encoding: base64',
      '',
      btoa(crlf(['Subject: innermost', '', 'deep text'])).replace(/.{20}/g, '$&\r\n'),
    ]),
  );

  it.each([
    [
      'read into parts by Gmail',
      enclosing(part('text/plain', 'enclosed text', innerHeaders('One'))),
      { content: 'enclosed text', isHtml: false },
    ],
    [
      'one inside another',
      enclosing(enclosing(multipart('multipart/alternative', [part('text/html', '<p>two</p>')]))),
      { content: '<p>two</p>', isHtml: true },
    ],
    [
      'its bytes alone, read here',
      enclosing(rawInner),
      { content: '<p>Grüße, a soft break</p>', isHtml: true },
    ],
    [
      'its bytes holding a base64 message',
      enclosing(b64Inner),
      { content: 'deep text', isHtml: false },
    ],
    [
      'its bytes kept apart by Gmail: fetched',
      enclosing({ attachmentId: 'M1' }),
      {
        content: '',
        isHtml: false,
        pendingText: { attachmentId: 'M1', messageId: 'm1', charset: '', message: true },
      },
    ],
  ])('a message that is an attached message shows its body: %s', (_name, payload, body) => {
    const m = message({ Subject: 'Fwd' }, payload);
    expect(extractBody(m)).toEqual({ pendingCidImages: [], ...body });
    expect(listAttachments(m)).toEqual([]);
  });

  it('reads a fetched attached message into its body', () => {
    expect(enclosedMessageBody(rawInner, 'm1').content).toBe('<p>Grüße, a soft break</p>');
    expect(enclosedMessageBody(new Uint8Array(0), 'm1').content).toBe('');
  });

  it('lists an attached message beside a cover note, named from its subject when it has no name', () => {
    const apart = (id: string, inner?: GmailMessagePart, filename = '') => ({
      ...enclosing(inner ?? { attachmentId: id }),
      body: { attachmentId: id, size: 40 },
      filename,
    });
    const m = message(
      {},
      multipart('multipart/mixed', [
        part('text/plain', 'cover note'),
        apart('M1', part('text/plain', 'inside', innerHeaders('=?utf-8?q?Gr=C3=BC=C3=9Fe?='))),
        apart('M2', part('text/plain', 'inside', { Subject: '  ' })),
        apart('M3'),
        apart('M4', part('text/plain', 'inside', innerHeaders('Named')), 'given.eml'),
      ]),
    );
    expect(extractBody(m).content).toBe('cover note');
    expect(listAttachments(m).map((a) => [a.filename, a.mimeType, a.attachmentId])).toEqual([
      ['Grüße.eml', 'message/rfc822', 'M1'],
      ['message.eml', 'message/rfc822', 'M2'],
      ['message.eml', 'message/rfc822', 'M3'],
      ['given.eml', 'message/rfc822', 'M4'],
    ]);
  });
});

describe('draftFromMessage', () => {
  it.each([
    ['html draft', part('text/html', '<p>Hi</p>'), '<p>Hi</p>'],
    [
      'plain draft becomes escaped paragraphs',
      part('text/plain', 'a & b\n\n<c>'),
      '<p>a &amp; b</p><p><br></p><p>&lt;c&gt;</p>',
    ],
    [
      'plain draft keeps its lines, an empty paragraph for each blank line',
      part('text/plain', '\none\ntwo\n\n \n\nthree'),
      '<p><br></p><p>one<br>two</p><p><br></p><p><br></p><p><br></p><p>three</p>',
    ],
    [
      'plain draft in its own charset',
      part('text/plain', bytes(0x63, 0x61, 0x66, 0xe9), {
        'Content-Type': 'text/plain; charset=iso-8859-1',
      }),
      '<p>café</p>',
    ],
    ['empty draft', part('text/plain', ''), ''],
  ])('%s', (_name, payload, html) => {
    const m = message({ To: 'a@example.com', Subject: 'S', Cc: 'c@example.com' }, payload);
    expect(draftFromMessage(m)).toEqual({
      to: 'a@example.com',
      subject: 'S',
      html,
      cc: 'c@example.com',
      bcc: '',
    });
  });
});
