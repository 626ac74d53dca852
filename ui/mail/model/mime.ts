import { bytesToBase64Url, utf8ToBase64 } from '../../shell/base64';
import { trimEndWs } from './text';
import type { OutgoingAttachment } from './types';

export type BoundaryKind = 'alt' | 'mixed';

export function mimeBoundary(kind: BoundaryKind): string {
  return `tallowmere_${kind}_${Date.now()}_${Math.random().toString(36).slice(2)}`;
}

// A header value that came from outside (an incoming mail, a typed field) must not be able to
// start a header or a part of its own.
export function stripLineBreaks(value: string): string {
  return value.replace(/[\r\n\0]/g, '');
}

export function headerLine(name: string, value: string): string {
  return `${name}: ${stripLineBreaks(value)}`;
}

const mimeTypePattern = /^[!#$%&'*+.^_`|~0-9A-Za-z-]+\/[!#$%&'*+.^_`|~0-9A-Za-z-]+$/;

// An attachment's type is written into a header line; anything but token/token is sent as bytes.
export function safeMimeType(mimeType: string): string {
  return mimeTypePattern.test(mimeType) ? mimeType : 'application/octet-stream';
}

// The name as it is when it can stand inside a quoted parameter unescaped; otherwise one RFC 2047
// encoded word, however long. `"` and `\` would end or escape the quoted value, so they are encoded.
export function encodeMimeWord(fileName: string): string {
  if (/^[\x20-\x7e]*$/.test(fileName) && !/["\\]/.test(fileName)) return fileName;
  return `=?UTF-8?B?${utf8ToBase64(fileName)}?=`;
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
    `Content-Type: multipart/alternative; boundary="${boundary}"`,
    '',
    `--${boundary}`,
    'Content-Type: text/plain; charset="UTF-8"',
    '',
    text,
    `--${boundary}`,
    'Content-Type: text/html; charset="UTF-8"',
    '',
    wrapHtmlBody(html),
    `--${boundary}--`,
  ];
}

// The whole outgoing message with CR LF line ends. Header lines arrive built (see headerLine);
// text parts are UTF-8 written as they are, attachments base64 in 76-character lines.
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
  const lines = [
    ...headerLines,
    'MIME-Version: 1.0',
    `Content-Type: multipart/mixed; boundary="${mixed}"`,
    '',
    `--${mixed}`,
    ...alternativeBlock(html, text),
    '',
  ];
  for (const file of attachments) {
    const name = encodeMimeWord(stripLineBreaks(file.filename));
    lines.push(
      `--${mixed}`,
      `Content-Type: ${safeMimeType(file.mimeType)}; name="${name}"`,
      'Content-Transfer-Encoding: base64',
      `Content-Disposition: attachment; filename="${name}"`,
      '',
      wrapBase64Lines(file.data),
      '',
    );
  }
  lines.push(`--${mixed}--`);
  return lines.join('\r\n');
}

export function encodeRawMessage(message: string): string {
  return bytesToBase64Url(new TextEncoder().encode(message));
}
