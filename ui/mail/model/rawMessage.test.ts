import { describe, expect, it } from 'vitest';
import { base64ToBytes } from '../../shell/base64';
import { gmailPart, readRawMessage } from './rawMessage';
import type { GmailMessagePart } from './types';

// A part tree in short: type, file name and text of each part, children nested.
type Shape = [string, string, string] | [string, string, string, Shape[]];

function shape(part: GmailMessagePart): Shape {
  const text = new TextDecoder().decode(base64ToBytes(part.body?.data ?? ''));
  const head: [string, string, string] = [part.mimeType, part.filename ?? '', text];
  return part.parts ? [...head, part.parts.map(shape)] : head;
}

const read = (text: string) => shape(gmailPart(readRawMessage(new TextEncoder().encode(text))));
const crlf = (...lines: string[]) => lines.join('\r\n');

describe('reading a message from its bytes', () => {
  it.each<[string, string, Shape]>([
    [
      'nested multiparts whose boundaries share a beginning',
      crlf(
        'Content-Type: multipart/mixed; boundary=b',
        '',
        '--b',
        'Content-Type: multipart/alternative; boundary=b2',
        '',
        '--b2',
        '',
        'no headers: plain text',
        '--b2--',
        '--b',
        'Content-Type: application/pdf; name="=?utf-8?q?f=C3=BC.pdf?="',
        'Content-Transfer-Encoding: base64',
        '',
        'JVBE',
        'Rg==',
        '--b--',
      ),
      [
        'multipart/mixed',
        '',
        '',
        [
          ['multipart/alternative', '', '', [['text/plain', '', 'no headers: plain text']]],
          ['application/pdf', 'fü.pdf', '%PDF'],
        ],
      ],
    ],
    [
      'bare LF lines, a quoted-printable part and no closing delimiter',
      'Content-Type: multipart/mixed; boundary="x"\n\n--x\nContent-Transfer-Encoding: quoted-printable\n\na=3Db =\nc\n--x\n\nlast\n',
      [
        'multipart/mixed',
        '',
        '',
        [
          ['text/plain', '', 'a=b c'],
          ['text/plain', '', 'last\n'],
        ],
      ],
    ],
    [
      'a digest of messages, one of them sent in base64',
      crlf(
        'Content-Type: multipart/digest; boundary=d',
        '',
        '--d',
        '',
        'Subject: one',
        '',
        'first',
        '--d',
        'Content-Type: message/rfc822',
        'Content-Transfer-Encoding: base64',
        '',
        btoa('Subject: two\r\n\r\nsecond'),
        '--d--',
      ),
      [
        'multipart/digest',
        '',
        '',
        [
          ['message/rfc822', '', '', [['text/plain', '', 'first']]],
          ['message/rfc822', '', '', [['text/plain', '', 'second']]],
        ],
      ],
    ],
    [
      'a multipart without a boundary, and a broken type',
      crlf('Content-Type: multipart/mixed', '', 'just text'),
      ['multipart/mixed', '', ''],
    ],
    ['no headers at all', 'only a body', ['text/plain', '', 'only a body']],
    ['a type that is no type', crlf('Content-Type: nonsense', '', 'x'), ['text/plain', '', 'x']],
  ])('%s', (_name, text, expected) => expect(read(text)).toEqual(expected));

  it('reads headers unfolded, in UTF-8 or byte for byte', () => {
    const bytes = new Uint8Array([
      ...new TextEncoder().encode('Subject: Gr\u00fc\u00dfe\r\n folded\r\nX-Raw: '),
      0xf6,
      ...new TextEncoder().encode('\r\n\r\nbody'),
    ]);
    expect(readRawMessage(bytes).headers).toEqual([
      { name: 'Subject', value: 'Grüße folded' },
      { name: 'X-Raw', value: '\u00f6' },
    ]);
  });

  it('reads a hostile message within limits', () => {
    const deep = `${'Content-Type: message/rfc822\r\n\r\n'.repeat(100)}end`;
    let part: GmailMessagePart | undefined = gmailPart(
      readRawMessage(new TextEncoder().encode(deep)),
    );
    let depth = 0;
    while (part?.parts) [part, depth] = [part.parts[0], depth + 1];
    expect(depth).toBeLessThanOrEqual(16);

    const many = crlf('Content-Type: multipart/mixed; boundary=m', '', ...Array(5000).fill('--m'));
    expect(gmailPart(readRawMessage(new TextEncoder().encode(many))).parts!.length).toBeLessThan(
      1000,
    );
  });
});
