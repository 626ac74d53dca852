import PostalMime from 'postal-mime';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  buildMimeMessage,
  encodeRawMessage,
  safeMimeType,
  wrapBase64Lines,
  wrapHtmlBody,
} from './mime';
import { encodeQuotedPrintable } from './quotedPrintable';

const now = 1_800_000_000_000;
const htmlDoc = (inner: string) =>
  encodeQuotedPrintable(
    '<!DOCTYPE html><html><head><meta charset="UTF-8"></head><body style="font-family: -apple-system, ' +
      "BlinkMacSystemFont, 'Segoe UI', system-ui, sans-serif; font-size: 14px; line-height: 1.6; color: #1a1a1a;\">" +
      inner +
      '</body></html>',
  );

describe('fixed output', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(now);
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('writes a message without attachments', () => {
    const text = buildMimeMessage(['To: a@example.com', 'Subject: Hi'], '<p>Hi</p>', 'Hi', []);
    expect(text).toBe(
      [
        'To: a@example.com',
        'Subject: Hi',
        'MIME-Version: 1.0',
        'Content-Type: multipart/alternative;',
        ' boundary="tallowmere_alt_1800000000000_i"',
        '',
        '--tallowmere_alt_1800000000000_i',
        'Content-Type: text/plain; charset="UTF-8"',
        'Content-Transfer-Encoding: quoted-printable',
        '',
        'Hi',
        '--tallowmere_alt_1800000000000_i',
        'Content-Type: text/html; charset="UTF-8"',
        'Content-Transfer-Encoding: quoted-printable',
        '',
        htmlDoc('<p>Hi</p>'),
        '--tallowmere_alt_1800000000000_i--',
      ].join('\r\n'),
    );
  });

  it('writes a message with attachments', () => {
    const text = buildMimeMessage(['To: a@example.com'], '<p>F</p>', 'F', [
      { filename: 'résumé.pdf', mimeType: 'application/pdf', data: 'JVBERi0=' },
      { filename: 'a"b.txt', mimeType: 'text/plain\r\nX-Evil: 1', data: 'eA==' },
    ]);
    expect(text).toBe(
      [
        'To: a@example.com',
        'MIME-Version: 1.0',
        'Content-Type: multipart/mixed; boundary="tallowmere_mixed_1800000000000_i"',
        '',
        '--tallowmere_mixed_1800000000000_i',
        'Content-Type: multipart/alternative;',
        ' boundary="tallowmere_alt_1800000000000_i"',
        '',
        '--tallowmere_alt_1800000000000_i',
        'Content-Type: text/plain; charset="UTF-8"',
        'Content-Transfer-Encoding: quoted-printable',
        '',
        'F',
        '--tallowmere_alt_1800000000000_i',
        'Content-Type: text/html; charset="UTF-8"',
        'Content-Transfer-Encoding: quoted-printable',
        '',
        htmlDoc('<p>F</p>'),
        '--tallowmere_alt_1800000000000_i--',
        '',
        '--tallowmere_mixed_1800000000000_i',
        "Content-Type: application/pdf; name*=UTF-8''r%C3%A9sum%C3%A9.pdf",
        'Content-Transfer-Encoding: base64',
        "Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf",
        '',
        'JVBERi0=',
        '',
        '--tallowmere_mixed_1800000000000_i',
        "Content-Type: application/octet-stream; name*=UTF-8''a%22b.txt",
        'Content-Transfer-Encoding: base64',
        "Content-Disposition: attachment; filename*=UTF-8''a%22b.txt",
        '',
        'eA==',
        '',
        '--tallowmere_mixed_1800000000000_i--',
      ].join('\r\n'),
    );
  });
});

describe('base64 lines, types and the raw value', () => {
  it.each([
    ['a'.repeat(152), `${'a'.repeat(76)}\r\n${'a'.repeat(76)}`],
    [
      `${'a'.repeat(70)}\r\n${'b'.repeat(10)}`,
      `${'a'.repeat(70)}${'b'.repeat(6)}\r\n${'b'.repeat(4)}`,
    ],
    ['abc\n', 'abc'],
    ['', ''],
  ])('wrapBase64Lines(%j)', (input, expected) => expect(wrapBase64Lines(input)).toBe(expected));

  it.each([
    ['image/png', 'image/png'],
    ['application/vnd.ms-excel', 'application/vnd.ms-excel'],
    ['text/plain; charset=x', 'application/octet-stream'],
    ['nonsense', 'application/octet-stream'],
    ['', 'application/octet-stream'],
  ])('safeMimeType(%j) is %j', (type, expected) => expect(safeMimeType(type)).toBe(expected));

  it.each([
    ['a', 'YQ'],
    ['ü?>', 'w7w_Pg'],
  ])('encodeRawMessage(%j) is %j', (text, expected) =>
    expect(encodeRawMessage(text)).toBe(expected),
  );
});

describe('round trip through a MIME parser', () => {
  const fileBytes = Uint8Array.from({ length: 300 }, (_, i) => (i * 7) % 256);
  const base64 = btoa(String.fromCharCode(...fileBytes));

  it('reads back headers, both bodies and every file byte for byte', async () => {
    const text = buildMimeMessage(
      [
        'To: "Doe, John" <john@example.com>',
        'Subject: =?UTF-8?B?R3LDvMOfZQ==?=',
        'Cc: c@example.com',
      ],
      '<p>Grüße <b>aus</b> Köln</p>',
      `Grüße aus Köln\nZeile 2 ${'lang '.repeat(30)}`,
      [
        { filename: 'résumé.pdf', mimeType: 'application/pdf', data: base64 },
        { filename: 'a"b.txt', mimeType: 'text/plain', data: btoa('quoted name\n') },
        { filename: `${'Ü'.repeat(40)}.txt`, mimeType: 'text/plain', data: btoa('long name') },
      ],
    );
    const parsed = await PostalMime.parse(text);
    expect(parsed.to).toEqual([{ address: 'john@example.com', name: 'Doe, John' }]);
    expect(parsed.subject).toBe('Grüße');
    expect(parsed.text).toBe(`Grüße aus Köln\nZeile 2 ${'lang '.repeat(30)}`);
    expect(parsed.html).toBe(wrapHtmlBody('<p>Grüße <b>aus</b> Köln</p>'));
    expect(parsed.attachments.map((a) => [a.filename, a.mimeType, a.disposition])).toEqual([
      ['résumé.pdf', 'application/pdf', 'attachment'],
      ['a"b.txt', 'text/plain', 'attachment'],
      [`${'Ü'.repeat(40)}.txt`, 'text/plain', 'attachment'],
    ]);
    expect(new Uint8Array(parsed.attachments[0].content as ArrayBuffer)).toEqual(fileBytes);
    expect(new TextDecoder().decode(parsed.attachments[1].content as ArrayBuffer)).toBe(
      'quoted name\n',
    );
  });
});
