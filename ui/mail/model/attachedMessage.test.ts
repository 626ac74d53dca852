import { describe, expect, it } from 'vitest';
import { attachedMessage } from './attachedMessage';

const base64 = (bytes: string | Uint8Array) =>
  btoa(
    String.fromCharCode(...(typeof bytes === 'string' ? new TextEncoder().encode(bytes) : bytes)),
  );
const headed = (body: string, end = '\r\n') => `Subject: x${end}${end}${body}${end}`;

describe('an attached message as it is sent', () => {
  it.each([
    [
      'ASCII in CR LF lines',
      'message/rfc822',
      base64(headed('hi')),
      { kind: 'message', encoding: '7bit', text: 'Subject: x\r\n\r\nhi' },
    ],
    [
      'bare LF lines, read in CR LF',
      'message/rfc822',
      base64(headed('hi', '\n')),
      { kind: 'message', encoding: '7bit', text: 'Subject: x\r\n\r\nhi' },
    ],
    [
      'UTF-8 text',
      'Message/RFC822',
      base64(headed('Grüße')),
      { kind: 'message', encoding: '8bit', text: 'Subject: x\r\n\r\nGrüße' },
    ],
    [
      'a line of 998 bytes',
      'message/rfc822',
      base64(headed('x'.repeat(998))),
      { kind: 'message', encoding: '7bit', text: `Subject: x\r\n\r\n${'x'.repeat(998)}` },
    ],
    ['a line of 999 bytes', 'message/rfc822', base64(headed('x'.repeat(999))), { kind: 'bytes' }],
    [
      'a last line of 999 bytes',
      'message/rfc822',
      base64(`Subject: x\r\n\r\n${'x'.repeat(999)}`),
      { kind: 'bytes' },
    ],
    [
      'Latin-1 bytes',
      'message/rfc822',
      base64(new Uint8Array([0x53, 0x3a, 0x20, 0xe9, 0x0d, 0x0a])),
      { kind: 'bytes' },
    ],
    ['a NUL', 'message/rfc822', base64(headed('a\0b')), { kind: 'bytes' }],
    [
      'CR LF lines and a bare LF',
      'message/rfc822',
      base64('Subject: x\r\n\r\na\nb\r\n'),
      { kind: 'bytes' },
    ],
    ['a bare CR', 'message/rfc822', base64('Subject: x\r\n\r\na\rb\r\n'), { kind: 'bytes' }],
    [
      'a delivery report',
      'message/delivery-status',
      base64('Reporting-MTA: dns; x\r\n'),
      { kind: 'message', encoding: '7bit', text: 'Reporting-MTA: dns; x' },
    ],
    ['message/global, which may be encoded', 'message/global', base64(headed('hi')), undefined],
    ['a file', 'application/pdf', base64('%PDF'), undefined],
  ])('%s', (_name, type, data, sent) => expect(attachedMessage(type, data)).toEqual(sent));
});

// Files inside an attached message go in base64, as every other file of a forward; the message
// around them, and its text, as they were.
describe('the files inside an attached message', () => {
  const lines = (...all: string[]) => all.join('\r\n');
  const file = (name: string, encoding: string, body: string) =>
    lines(
      `Content-Type: text/csv; name="${name}"`,
      ...(encoding ? [`Content-Transfer-Encoding: ${encoding}`] : []),
      `Content-Disposition: attachment; filename="${name}"`,
      '',
      body,
    );
  const enclosed = lines(
    'Subject: with files',
    'Content-Type: multipart/mixed; boundary="b"',
    '',
    '--b',
    'Content-Type: text/plain',
    'Content-Transfer-Encoding: quoted-printable',
    '',
    'the text =3D kept',
    '--b',
    file('qp.csv', 'quoted-printable', 'a=3Db,c=\r\nd'),
    '--b',
    file('plain.csv', '', 'x,y'),
    '--b',
    file('done.csv', 'base64', 'YWxyZWFkeQ=='),
    '--b--',
    '',
  );

  it('writes each file not in base64 anew and leaves the rest as it was', () => {
    const sent = attachedMessage('message/rfc822', base64(enclosed));
    expect(sent).toEqual({
      kind: 'message',
      encoding: '7bit',
      text: lines(
        'Subject: with files',
        'Content-Type: multipart/mixed; boundary="b"',
        '',
        '--b',
        'Content-Type: text/plain',
        'Content-Transfer-Encoding: quoted-printable',
        '',
        'the text =3D kept',
        '--b',
        'Content-Type: text/csv; name="qp.csv"',
        'Content-Disposition: attachment; filename="qp.csv"',
        'Content-Transfer-Encoding: base64',
        '',
        btoa('a=b,cd'),
        '--b',
        'Content-Type: text/csv; name="plain.csv"',
        'Content-Disposition: attachment; filename="plain.csv"',
        'Content-Transfer-Encoding: base64',
        '',
        btoa('x,y'),
        '--b',
        file('done.csv', 'base64', 'YWxyZWFkeQ=='),
        '--b--',
      ),
    });
  });

  it('makes a binary file inside a message sendable as a message', () => {
    const binary = lines('Subject: bin', 'Content-Type: multipart/mixed; boundary="b"', '', '--b');
    const bytes = new Uint8Array([
      ...new TextEncoder().encode(`${binary}\r\n${file('z.bin', 'binary', '')}`),
      0x00,
      0xff,
      0x0a,
      ...new TextEncoder().encode('\r\n--b--\r\n'),
    ]);
    const sent = attachedMessage('message/rfc822', base64(bytes));
    expect(sent).toMatchObject({ kind: 'message', encoding: '7bit' });
    expect((sent as { text: string }).text).toContain(`\r\n\r\n${btoa('\0\xff\n')}\r\n--b--`);
  });

  it('leaves a message inside that was itself encoded as it is', () => {
    const inner = base64(lines('Subject: inner', '', file('in.csv', '7bit', 'p,q')));
    const outer = lines(
      'Subject: outer',
      'Content-Type: message/rfc822',
      'Content-Transfer-Encoding: base64',
      '',
      inner,
      '',
    );
    expect(attachedMessage('message/rfc822', base64(outer))).toEqual({
      kind: 'message',
      encoding: '7bit',
      text: outer.slice(0, -2),
    });
  });
});
