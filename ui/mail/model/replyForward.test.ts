import { describe, expect, it } from 'vitest';
import { forwardAttachments, forwardQuoteHtml, forwardSubject, replyFields } from './replyForward';
import { listAttachments } from './message';
import { message, multipart, part } from './testMessages';

describe('replyFields', () => {
  it.each([
    ['Hello', 'Re: Hello'],
    ['Re: Hello', 'Re: Hello'],
    ['RE: Hello', 'Re: RE: Hello'],
    ['re:Hello', 'Re: re:Hello'],
    ['', 'Re: (no subject)'],
  ])('subject %j → %j', (subject, expected) => {
    expect(replyFields(message({ Subject: subject }), 'me@example.com').subject).toBe(expected);
  });

  it.each([
    [
      'Reply-To wins over From',
      { From: 'A <a@example.com>', 'Reply-To': 'R <r@example.com>' },
      'R <r@example.com>',
    ],
    [
      'From when Reply-To is empty',
      { From: 'A <a@example.com>', 'Reply-To': '' },
      'A <a@example.com>',
    ],
    [
      'decoded names of every address form',
      {
        From: 'x@example.com',
        'Reply-To':
          '=?utf-8?q?Pep=C3=A9?= <p@example.com>, bbb@ddd.com (John X. Doe), <n@example.com>',
      },
      'Pepé <p@example.com>, "John X. Doe" <bbb@ddd.com>, n@example.com',
    ],
    [
      'From when Reply-To holds no address to write to',
      { From: 'A <a@example.com>', 'Reply-To': 'MAILER DAEMON <>' },
      'A <a@example.com>',
    ],
    [
      'own message goes to its recipients',
      {
        From: 'Me <ME@Example.com>',
        To: 'Carol <carol@example.org>',
        'Reply-To': 'me@example.com',
      },
      'Carol <carol@example.org>',
    ],
  ])('to: %s', (_name, headers, expected) => {
    expect(replyFields(message(headers), 'me@example.com').to).toBe(expected);
  });

  // References as RFC 5322 3.6.4 builds them: the parent's References, else its In-Reply-To when
  // that holds one id, then its Message-ID; every id bracketed, what is no id left out.
  it.each([
    [{ 'Message-ID': '<c@x>', References: '<a@x> <b@x>' }, '<c@x>', '<a@x> <b@x> <c@x>'],
    [{ 'Message-ID': '<c@x>' }, '<c@x>', '<c@x>'],
    [{}, '', ''],
    [{ 'Message-ID': '<c@x>', 'In-Reply-To': '<b@x>' }, '<c@x>', '<b@x> <c@x>'],
    [{ 'Message-ID': '<c@x>', 'In-Reply-To': '<a@x> <b@x>' }, '<c@x>', '<c@x>'],
    [
      { 'Message-ID': '<c@x>', 'In-Reply-To': '<b@x>', References: '<a@x>' },
      '<c@x>',
      '<a@x> <c@x>',
    ],
    [{ 'In-Reply-To': '<b@x>' }, '', '<b@x>'],
    [
      { 'Message-ID': '<c@x>', 'In-Reply-To': 'Your message of "Mon, 1 Jan 2024" <b@x>' },
      '<c@x>',
      '<b@x> <c@x>',
    ],
    [{ 'Message-Id': '42@example.org' }, '<42@example.org>', '<42@example.org>'],
    [{ 'Message-ID': ' <c@x> (added by a relay)' }, '<c@x>', '<c@x>'],
    [{ 'Message-ID': 'not an id', References: '<a@x>' }, '', '<a@x>'],
    [{ 'Message-ID': '<two words@x>' }, '', ''],
    [{ 'Message-ID': '<c@[10.0.0.1]>' }, '<c@[10.0.0.1]>', '<c@[10.0.0.1]>'],
    [
      { 'Message-ID': '<c@x>', References: '<a@x>, <no id> <b@x (a comment)> <@x> <q"@x>' },
      '<c@x>',
      '<a@x> <b@x> <c@x>',
    ],
    [{ 'Message-ID': '<c@x>', References: 'a@x\r\n b@x' }, '<c@x>', '<a@x> <b@x> <c@x>'],
    [
      { 'Message-ID': '<!~!UENERkVCMDkAAQACAAAA+/w==>', References: '<a..b@x> <.c@x.> <id-1>' },
      '<!~!UENERkVCMDkAAQACAAAA+/w==>',
      '<a..b@x> <.c@x.> <id-1> <!~!UENERkVCMDkAAQACAAAA+/w==>',
    ],
    [{ 'Message-ID': `<${'x'.repeat(983)}@x>`, References: '<a@x>' }, '', '<a@x>'],
  ])('threading headers of %j', (headers, inReplyTo, references) => {
    expect(replyFields(message(headers), '')).toMatchObject({ inReplyTo, references });
  });

  it('keeps the first and the latest ids of a very long References', () => {
    const ids = Array.from({ length: 300 }, (_, i) => `<r${i}@x>`);
    const references = replyFields(
      message({ 'Message-ID': '<c@x>', References: ids.join(' ') }),
      '',
    ).references.split(' ');
    expect(references).toEqual([ids[0], ...ids.slice(-98), '<c@x>']);
  });
});

describe('forward', () => {
  it.each([
    ['Hello', 'Fwd: Hello'],
    ['Fwd: Hello', 'Fwd: Hello'],
    ['FW: Hello', 'Fwd: FW: Hello'],
  ])('subject %j → %j', (subject, expected) =>
    expect(forwardSubject(message({ Subject: subject }))).toBe(expected),
  );

  const header = (from: string, subject: string) =>
    `<p><br></p><p>---------- Forwarded message ----------<br>From: ${from}<br>` +
    `Date: ${new Date(1700000000000).toLocaleString()}<br>Subject: ${subject}</p>`;

  it('quotes a plain body line by line, as text', () => {
    const m = message(
      { From: 'A&B <ab@example.com>', Subject: '<Hi>' },
      part('text/plain', 'one & two\n\n<three>'),
    );
    expect(forwardQuoteHtml(m)).toBe(
      header('A&amp;B &lt;ab@example.com&gt;', '&lt;Hi&gt;') +
        '<p>one &amp; two</p><p><br></p><p>&lt;three&gt;</p>',
    );
  });

  it('quotes a newsletter as its visible text, with no style text and no markup from a broken tag', () => {
    const html =
      '<html><head><title>T</title><style>.x{color:red}</style></head><body>' +
      '<script>alert(1)</script><p>Top&nbsp;stories &amp; more</p>\n<p>Line 2</p><template>t</template>' +
      '<noscript>n</noscript><img src=x onerror=alert(1)';
    const m = message(
      { From: 'News <n@example.com>', Subject: 'S' },
      multipart('multipart/alternative', [part('text/html', html)]),
    );
    expect(forwardQuoteHtml(m)).toBe(
      header('News &lt;n@example.com&gt;', 'S') +
        '<p>Top stories &amp; more</p><p><br></p><p>Line 2</p>',
    );
  });

  it('keeps every blank line of a plain body, one empty paragraph each', () => {
    const m = message(
      { From: 'A <a@example.com>', Subject: 'S' },
      part('text/plain', 'Hi,\n\n\n\nline one\nline two\n \nBye'),
    );
    expect(forwardQuoteHtml(m)).toBe(
      header('A &lt;a@example.com&gt;', 'S') +
        '<p>Hi,</p><p><br></p><p><br></p><p><br></p><p>line one<br>line two</p><p><br></p><p>Bye</p>',
    );
  });

  it('quotes a body in its own charset', () => {
    const body = new Uint8Array([0x63, 0x61, 0x66, 0xe9]);
    const m = message(
      { From: 'A <a@example.com>', Subject: 'S' },
      part('text/plain', body, { 'Content-Type': 'text/plain; charset=iso-8859-1' }),
    );
    expect(forwardQuoteHtml(m).endsWith('<p>café</p>')).toBe(true);
  });

  const withFiles = message(
    {},
    multipart('multipart/mixed', [
      part('text/plain', 'x'),
      part('application/pdf', { attachmentId: 'a1' }, {}, { filename: 'a.pdf' }),
      part('text/plain', { attachmentId: 'b2' }, {}, { filename: 'b.txt' }),
      part('image/png', { attachmentId: 'c3' }, {}, { filename: 'c.png' }),
    ]),
  );

  it('downloads every file of the forwarded message', async () => {
    const files = await forwardAttachments(
      listAttachments(withFiles),
      async (a) => `data-of-${a.attachmentId}`,
    );
    expect(files).toEqual([
      { filename: 'a.pdf', mimeType: 'application/pdf', data: 'data-of-a1' },
      { filename: 'b.txt', mimeType: 'text/plain', data: 'data-of-b2' },
      { filename: 'c.png', mimeType: 'image/png', data: 'data-of-c3' },
    ]);
  });

  it('refuses to go on without a file, naming every one that failed', async () => {
    const download = async (a: { attachmentId: string }) => {
      if (a.attachmentId !== 'b2') throw new Error('Gmail API error: 500 Internal Server Error');
      return 'ok';
    };
    await expect(forwardAttachments(listAttachments(withFiles), download)).rejects.toThrow(
      /^Could not attach: a\.pdf, c\.png$/,
    );
  });
});
