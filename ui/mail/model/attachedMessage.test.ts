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
