import { mimeParam, mimeValueType } from './mimeParam';
import { decodeHeaderText } from './encodedWords';
import type { GmailHeader, GmailMessagePart } from './types';

// A message given as its bytes (an attached message whose bytes Gmail did not read into parts, as
// when it was sent in base64) read into parts as Gmail reads a message: each part with its
// headers, type, file name and transfer-decoded bytes, an attached message as one part holding
// the message. The bytes are mail's: read with limits, never failing; what cannot be read is a
// part of plain text.

const maxDepth = 16;
const maxParts = 1_000;
const maxHeaders = 1_000;

// One part as written: where its headers and body lie in `source` (a binary string, one char per
// byte), and for an attached message the message it holds.
export interface RawPart {
  source: string;
  start: number;
  bodyStart: number;
  end: number;
  headers: GmailHeader[];
  mimeType: string;
  parts: RawPart[];
  // An attached message read from bytes of its own (it was transfer-encoded), not from `source`.
  detached: boolean;
}

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

function binaryString(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return text;
}

export function binaryBytes(text: string): Uint8Array {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// Header bytes as text: UTF-8 when they are, else one character per byte (which the reader of
// encoded words takes as the bytes they were).
function headerText(binary: string): string {
  if (!/[\x80-\xff]/.test(binary)) return binary;
  try {
    return strictUtf8.decode(binaryBytes(binary));
  } catch {
    return binary;
  }
}

function readHeaders(block: string): GmailHeader[] {
  const headers: GmailHeader[] = [];
  for (const line of block.split(/\r?\n/)) {
    const last = headers[headers.length - 1];
    if (/^[ \t]/.test(line) && last) last.value += line;
    else if (headers.length < maxHeaders) {
      const colon = line.indexOf(':');
      if (colon > 0)
        headers.push({ name: line.slice(0, colon).trim(), value: line.slice(colon + 1) });
    }
  }
  return headers.map(({ name, value }) => ({ name, value: headerText(value).trim() }));
}

export function rawHeader(part: { headers: GmailHeader[] }, name: string): string {
  const wanted = name.toLowerCase();
  return part.headers.find((h) => h.name.toLowerCase() === wanted)?.value ?? '';
}

export const transferEncoding = (part: RawPart) =>
  mimeValueType(rawHeader(part, 'Content-Transfer-Encoding'));

const composite = /^message\/(rfc822|global)$/;

// The body's bytes, its transfer encoding undone.
export function decodedBody(part: RawPart): string {
  const body = part.source.slice(part.bodyStart, part.end);
  const encoding = transferEncoding(part);
  if (encoding === 'base64') {
    const digits = body.replace(/[^A-Za-z0-9+/]/g, '');
    try {
      // A lone digit at the end holds no whole byte.
      return atob(digits.length % 4 === 1 ? digits.slice(0, -1) : digits);
    } catch {
      return '';
    }
  }
  if (encoding === 'quoted-printable') {
    return body
      .replace(/=\r?\n/g, '')
      .replace(/=([0-9A-Fa-f]{2})/g, (_, hex: string) => String.fromCharCode(parseInt(hex, 16)));
  }
  return body;
}

interface Budget {
  parts: number;
}

// The end of the line holding `at`, past its line break.
function lineEnd(source: string, at: number, end: number): number {
  const newline = source.indexOf('\n', at);
  return newline === -1 || newline >= end ? end : newline + 1;
}

// The bodies between a multipart's delimiter lines: each ends before the line break that precedes
// the next delimiter. The preamble and the epilogue are not parts.
function multipartBodies(source: string, from: number, end: number, boundary: string) {
  const delimiter = `--${boundary}`;
  const ranges: Array<[number, number]> = [];
  let open: number | undefined;
  let at = from;
  while (at < end) {
    const found = source.indexOf(delimiter, at);
    if (found === -1 || found >= end) break;
    const atLineStart = found === from || source[found - 1] === '\n';
    // "--b" is no delimiter of a part whose boundary is "b2".
    const after = source.slice(found + delimiter.length, found + delimiter.length + 2);
    const whole = after === '--' || /^(?:[ \t\r\n]|$)/.test(after);
    if (!atLineStart || !whole) {
      at = found + delimiter.length;
      continue;
    }
    const lineBreak = source[found - 2] === '\r' ? 2 : 1;
    if (open !== undefined) ranges.push([open, Math.max(open, found - lineBreak)]);
    if (source.startsWith('--', found + delimiter.length)) return ranges;
    open = lineEnd(source, found, end);
    at = open;
  }
  if (open !== undefined) ranges.push([open, end]);
  return ranges;
}

function readPart(
  source: string,
  start: number,
  end: number,
  defaultType: string,
  depth: number,
  budget: Budget,
): RawPart {
  budget.parts++;
  // The headers end at the first empty line; a part may have none, and one whose first line is
  // no header has none either (all of it is body).
  const text = source.slice(start, end);
  const headed = /^[\x21-\x39\x3b-\x7e]+[ \t]*:/.test(text);
  const split = headed ? /\r?\n\r?\n/.exec(text) : /^(?:\r?\n)?/.exec(text);
  const headerEnd = split ? start + split.index : end;
  const bodyStart = split ? headerEnd + split[0].length : end;
  const headers = readHeaders(source.slice(start, headerEnd));
  const contentType = rawHeader({ headers }, 'Content-Type');
  const mimeType = mimeValueType(contentType) || defaultType;
  const part: RawPart = {
    source,
    start,
    bodyStart,
    end,
    headers,
    mimeType: /^[^/\s]+\/[^/\s]+$/.test(mimeType) ? mimeType : 'text/plain',
    parts: [],
    detached: false,
  };
  if (depth >= maxDepth) return part;
  const boundary = part.mimeType.startsWith('multipart/')
    ? mimeParam(contentType, 'boundary')
    : undefined;
  if (boundary) {
    const childType = part.mimeType === 'multipart/digest' ? 'message/rfc822' : 'text/plain';
    for (const [from, to] of multipartBodies(source, bodyStart, end, boundary)) {
      if (budget.parts >= maxParts) break;
      part.parts.push(readPart(source, from, to, childType, depth + 1, budget));
    }
  } else if (composite.test(part.mimeType)) {
    const encoding = transferEncoding(part);
    const detached = encoding === 'base64' || encoding === 'quoted-printable';
    const inner = detached ? decodedBody(part) : source;
    const enclosed = detached
      ? readPart(inner, 0, inner.length, 'text/plain', depth + 1, budget)
      : readPart(source, bodyStart, end, 'text/plain', depth + 1, budget);
    part.parts.push({ ...enclosed, detached });
  }
  return part;
}

export function readRawMessage(bytes: Uint8Array): RawPart {
  const source = binaryString(bytes);
  return readPart(source, 0, source.length, 'text/plain', 0, { parts: 0 });
}

function fileName(part: RawPart): string {
  const name =
    mimeParam(rawHeader(part, 'Content-Disposition'), 'filename') ??
    mimeParam(rawHeader(part, 'Content-Type'), 'name') ??
    '';
  return decodeHeaderText(name);
}

// A file of the message: a part marked as an attachment or named, that holds no other parts.
export function isFilePart(part: RawPart): boolean {
  if (part.mimeType.startsWith('multipart/') || composite.test(part.mimeType)) return false;
  return (
    mimeValueType(rawHeader(part, 'Content-Disposition')) === 'attachment' || fileName(part) !== ''
  );
}

// The part as Gmail's API gives it: bytes in base64url, an attached message's message its one part.
export function gmailPart(part: RawPart): GmailMessagePart {
  const children = part.parts.map(gmailPart);
  const leaf = children.length === 0 && !part.mimeType.startsWith('multipart/');
  const bytes = leaf ? decodedBody(part) : '';
  return {
    mimeType: part.mimeType,
    filename: fileName(part),
    headers: part.headers,
    body: leaf
      ? { size: bytes.length, data: btoa(bytes).replace(/\+/g, '-').replace(/\//g, '_') }
      : { size: 0 },
    ...(children.length > 0 ? { parts: children } : {}),
  };
}
