import { base64ToBytes } from '../../shell/base64';

// How an attached message is sent. A message/* part may not be base64 or quoted-printable
// (RFC 2045 6.4, RFC 2046 5.2.1): it goes as it is, 7bit or 8bit, when its bytes are text a
// transport carries (CR LF line ends, lines of at most 998 bytes, no NUL, 8-bit only as UTF-8, the
// form this writer's own text takes); otherwise it goes as a file of bytes. message/global may be
// encoded (RFC 6532) and is sent as any other file.

export type AttachedMessage =
  { kind: 'message'; encoding: '7bit' | '8bit'; text: string } | { kind: 'bytes' };

const composite = /^message\/(?!global)/i;
const maxLineBytes = 998;
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

// CR LF lines only; a message written with bare LF throughout is read in CR LF, its canonical form.
function canonicalLines(bytes: Uint8Array): Uint8Array | undefined {
  if (!bytes.includes(0x0d)) {
    const lines = bytes.reduce((count, byte) => count + (byte === 0x0a ? 1 : 0), 0);
    const out = new Uint8Array(bytes.length + lines);
    let at = 0;
    for (const byte of bytes) {
      if (byte === 0x0a) out[at++] = 0x0d;
      out[at++] = byte;
    }
    bytes = out;
  }
  let lineStart = 0;
  for (let i = 0; i < bytes.length; i++) {
    const byte = bytes[i];
    if (byte === 0) return undefined;
    if (byte === 0x0d) {
      if (bytes[i + 1] !== 0x0a) return undefined;
      if (i - lineStart > maxLineBytes) return undefined;
      lineStart = i + 2;
      i++;
    } else if (byte === 0x0a) return undefined;
  }
  return bytes.length - lineStart > maxLineBytes ? undefined : bytes;
}

// `data` is standard base64 with line breaks allowed. Undefined for a type that is not a message.
export function attachedMessage(mimeType: string, data: string): AttachedMessage | undefined {
  if (!composite.test(mimeType)) return undefined;
  const bytes = canonicalLines(base64ToBytes(data.replace(/[\r\n]/g, '')));
  if (!bytes) return { kind: 'bytes' };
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
