import { base64ToBytes } from '../../shell/base64';
import {
  binaryBytes,
  decodedBody,
  isFilePart,
  readRawMessage,
  transferEncoding,
} from './rawMessage';
import type { RawPart } from './rawMessage';

// How an attached message is sent. A message/* part may not be base64 or quoted-printable
// (RFC 2045 6.4, RFC 2046 5.2.1): it goes as it is, 7bit or 8bit, when its bytes are text a
// transport carries (CR LF line ends, lines of at most 998 bytes, no NUL, 8-bit only as UTF-8, the
// form this writer's own text takes); otherwise it goes as a file of bytes. message/global may be
// encoded (RFC 6532) and is sent as any other file. The files inside a message/rfc822 go in
// base64 first, as every other file of a forward does.

export type AttachedMessage =
  { kind: 'message'; encoding: '7bit' | '8bit'; text: string } | { kind: 'bytes' };

const composite = /^message\/(?!global)/i;
const maxLineBytes = 998;
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

// CR LF lines: a message written with bare LF throughout is read in CR LF, its canonical form.
function crlfLines(bytes: Uint8Array): Uint8Array {
  if (bytes.includes(0x0d)) return bytes;
  const lines = bytes.reduce((count, byte) => count + (byte === 0x0a ? 1 : 0), 0);
  const out = new Uint8Array(bytes.length + lines);
  let at = 0;
  for (const byte of bytes) {
    if (byte === 0x0a) out[at++] = 0x0d;
    out[at++] = byte;
  }
  return out;
}

// Text a transport carries as it is: CR LF lines of at most 998 bytes, no NUL.
function transportable(bytes: Uint8Array): boolean {
  let lineStart = 0;
  for (let i = 0; i < bytes.length; i++) {
    const byte = bytes[i];
    if (byte === 0) return false;
    if (byte === 0x0d) {
      if (bytes[i + 1] !== 0x0a) return false;
      if (i - lineStart > maxLineBytes) return false;
      lineStart = i + 2;
      i++;
    } else if (byte === 0x0a) return false;
  }
  return bytes.length - lineStart <= maxLineBytes;
}

// The files inside an attached message go in base64, as every other file a forward sends: each
// one written otherwise is written anew (its other headers as they were). Parts of a message
// inside it that was itself transfer-encoded are left as they are.
function filesInBase64(bytes: Uint8Array): Uint8Array {
  const root = readRawMessage(bytes);
  const edits: Array<{ start: number; end: number; text: string }> = [];
  const walk = (part: RawPart) => {
    if (part.detached) return;
    if (isFilePart(part) && transferEncoding(part) !== 'base64') {
      const headerLines = part.source
        .slice(part.start, part.bodyStart)
        .replace(/(?:\r\n)+$/, '')
        .replace(/^Content-Transfer-Encoding:[^\r\n]*(?:\r\n[ \t][^\r\n]*)*(?:\r\n|$)/gim, '')
        .replace(/(?:\r\n)+$/, '');
      const data = btoa(decodedBody(part)).replace(/.{76}(?=.)/g, '$&\r\n');
      const head = headerLines === '' ? '' : `${headerLines}\r\n`;
      edits.push({
        start: part.start,
        end: part.end,
        text: `${head}Content-Transfer-Encoding: base64\r\n\r\n${data}`,
      });
    }
    part.parts.forEach(walk);
  };
  walk(root);
  if (edits.length === 0) return bytes;
  let out = '';
  let at = 0;
  for (const edit of edits) {
    out += root.source.slice(at, edit.start) + edit.text;
    at = edit.end;
  }
  return binaryBytes(out + root.source.slice(at));
}

// `data` is standard base64 with line breaks allowed. Undefined for a type that is not a message.
export function attachedMessage(mimeType: string, data: string): AttachedMessage | undefined {
  if (!composite.test(mimeType)) return undefined;
  let bytes = crlfLines(base64ToBytes(data.replace(/[\r\n]/g, '')));
  if (/^message\/rfc822$/i.test(mimeType)) bytes = filesInBase64(bytes);
  if (!transportable(bytes)) return { kind: 'bytes' };
  let text: string;
  try {
    text = strictUtf8.decode(bytes);
  } catch {
    return { kind: 'bytes' };
  }
  // The line break before the next boundary belongs to the boundary.
  if (text.endsWith('\r\n')) text = text.slice(0, -2);
  return { kind: 'message', encoding: bytes.every((byte) => byte < 0x80) ? '7bit' : '8bit', text };
}
