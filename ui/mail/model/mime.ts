import { bytesToBase64Url } from '../../shell/base64';
import { attachedMessage } from './attachedMessage';
import { fileNameParams, parameterHeader } from './mimeHeader';
import { encodeQuotedPrintable } from './quotedPrintable';
import { trimEndWs } from './text';
import type { OutgoingAttachment } from './types';

export type BoundaryKind = 'alt' | 'mixed';

function mimeBoundary(kind: BoundaryKind): string {
  return `tallowmere_${kind}_${Date.now()}_${Math.random().toString(36).slice(2)}`;
}

const octetStream = 'application/octet-stream';
const mimeTypePattern = /^[!#$%&'*+.^_`|~0-9A-Za-z-]+\/[!#$%&'*+.^_`|~0-9A-Za-z-]+$/;

// An attachment's type is written into a header line; anything but token/token is sent as bytes.
export function safeMimeType(mimeType: string): string {
  return mimeTypePattern.test(mimeType) ? mimeType : octetStream;
}

export function wrapBase64Lines(base64: string): string {
  const flat = base64.replace(/[\r\n]/g, '');
  const lines: string[] = [];
  for (let i = 0; i < flat.length; i += 76) lines.push(flat.slice(i, i + 76));
  return trimEndWs(lines.join('\r\n'));
}

export function wrapHtmlBody(html: string): string {
  return (
    '<!DOCTYPE html><html><head><meta charset="UTF-8"></head>' +
    "<body style=\"font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', system-ui, sans-serif; " +
    'font-size: 14px; line-height: 1.6; color: #1a1a1a;">' +
    html +
    '</body></html>'
  );
}

function alternativeBlock(html: string, text: string): string[] {
  const boundary = mimeBoundary('alt');
  return [
    parameterHeader('Content-Type', 'multipart/alternative', [`boundary="${boundary}"`]),
    '',
    `--${boundary}`,
    'Content-Type: text/plain; charset="UTF-8"',
    'Content-Transfer-Encoding: quoted-printable',
    '',
    encodeQuotedPrintable(text),
    `--${boundary}`,
    'Content-Type: text/html; charset="UTF-8"',
    'Content-Transfer-Encoding: quoted-printable',
    '',
    encodeQuotedPrintable(wrapHtmlBody(html)),
    `--${boundary}--`,
  ];
}

// One file's headers and body: base64, or an attached message as it is (see attachedMessage).
function attachmentPart(file: OutgoingAttachment): { lines: string[]; eightBit: boolean } {
  const type = safeMimeType(file.mimeType);
  const message = attachedMessage(type, file.data);
  const unencoded = message?.kind === 'message' ? message : undefined;
  const lines = [
    parameterHeader('Content-Type', message?.kind === 'bytes' ? octetStream : type, [
      fileNameParams('name', file.filename),
    ]),
    `Content-Transfer-Encoding: ${unencoded?.encoding ?? 'base64'}`,
    parameterHeader('Content-Disposition', 'attachment', [
      fileNameParams('filename', file.filename),
    ]),
    '',
    unencoded?.text ?? wrapBase64Lines(file.data),
  ];
  return { lines, eightBit: unencoded?.encoding === '8bit' };
}

// The whole outgoing message with CR LF line ends. Header lines arrive built (see mimeHeader);
// text parts are UTF-8 in quoted-printable, attachments base64, both in lines of 76 characters;
// an attached message goes unencoded (see attachedMessage).
export function buildMimeMessage(
  headerLines: readonly string[],
  html: string,
  text: string,
  attachments?: readonly OutgoingAttachment[],
): string {
  if (!attachments || attachments.length === 0) {
    return [...headerLines, 'MIME-Version: 1.0', ...alternativeBlock(html, text)].join('\r\n');
  }
  const mixed = mimeBoundary('mixed');
  const files = attachments.map(attachmentPart);
  const lines = [
    ...headerLines,
    'MIME-Version: 1.0',
    parameterHeader('Content-Type', 'multipart/mixed', [`boundary="${mixed}"`]),
    // A multipart holding an 8bit part is 8bit as a whole.
    ...(files.some((file) => file.eightBit) ? ['Content-Transfer-Encoding: 8bit'] : []),
    '',
    `--${mixed}`,
    ...alternativeBlock(html, text),
    '',
  ];
  for (const file of files) lines.push(`--${mixed}`, ...file.lines, '');
  lines.push(`--${mixed}--`);
  return lines.join('\r\n');
}

export function encodeRawMessage(message: string): string {
  return bytesToBase64Url(new TextEncoder().encode(message));
}
