import type { ComposeDraft } from '../stores';
import { base64ToBytes, base64UrlToStandard } from '../../shell/base64';
import { mimeParam, mimeValueType } from './mimeParam';
import { escapeHtml, paragraphsFromLines, readableFileName } from './text';
import type {
  AttachmentInfo,
  GmailMessage,
  GmailMessagePart,
  MessageBody,
  PendingCidImage,
  Sender,
} from './types';

export function partHeader(part: GmailMessagePart | undefined, name: string): string | undefined {
  const wanted = name.toLowerCase();
  return part?.headers?.find((h) => h.name.toLowerCase() === wanted)?.value;
}

export function headerValue(message: GmailMessage, name: string): string {
  return partHeader(message.payload, name) ?? '';
}

const senderPattern = /^(.+?)\s*<(.+?)>$/;

export function parseSender(message: GmailMessage): Sender {
  const from = headerValue(message, 'From');
  const match = senderPattern.exec(from);
  if (!match) return { name: from, email: from };
  return { name: match[1].replace(/"/g, ''), email: match[2] };
}

export function messageSubject(message: GmailMessage): string {
  return headerValue(message, 'Subject') || '(no subject)';
}

export function messageDate(message: GmailMessage): Date {
  return new Date(Number(message.internalDate ?? 0));
}

const utf8 = new TextDecoder('utf-8');

export function decodeBase64Url(data: string): string {
  return utf8.decode(base64ToBytes(data));
}

// The last text decoded from each part, with the data and type it came from: the body, the
// attachment list and the unsubscribe search of one message decode a body of megabytes once, not
// once each.
const decodedParts = new WeakMap<GmailMessagePart, { data: string; type: string; text: string }>();

// A part's text in the charset its Content-Type names. A label the platform's decoder refuses
// (unknown, or one the WHATWG table maps to "replacement") falls back to UTF-8.
export function decodePartText(part: GmailMessagePart): string {
  const data = part.body?.data ?? '';
  const type = partHeader(part, 'Content-Type') ?? '';
  const known = decodedParts.get(part);
  if (known?.data === data && known.type === type) return known.text;
  const text = decodeFreshPartText(data, type);
  decodedParts.set(part, { data, type, text });
  return text;
}

function decodeFreshPartText(data: string, type: string): string {
  const bytes = base64ToBytes(data);
  const charset = mimeParam(type, 'charset');
  if (charset) {
    let decoder: TextDecoder | undefined;
    try {
      decoder = new TextDecoder(charset);
    } catch {
      // a label the platform refuses: read as UTF-8 below
    }
    if (decoder?.encoding === 'windows-1252') return decodeWindows1252(bytes);
    if (decoder) return decoder.decode(bytes);
  }
  return utf8.decode(bytes);
}

// WHATWG's windows-1252 (also the meaning of iso-8859-1 and us-ascii labels) for 0x80–0x9F.
// Node 20's decoder reads those bytes as Latin-1 controls, so the table is applied here for every
// platform; the other bytes are Latin-1 everywhere.
const windows1252High =
  '\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f' +
  '\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178';

function decodeWindows1252(bytes: Uint8Array): string {
  let text = '';
  for (const byte of bytes)
    text += byte >= 0x80 && byte < 0xa0 ? windows1252High[byte - 0x80] : String.fromCharCode(byte);
  return text;
}

export function flattenParts(parts: GmailMessagePart[] | undefined): GmailMessagePart[] {
  const out: GmailMessagePart[] = [];
  const walk = (list: GmailMessagePart[] | undefined) => {
    for (const part of list ?? []) {
      out.push(part);
      walk(part.parts);
    }
  };
  walk(parts);
  return out;
}

export function findPartByMimeType(
  parts: GmailMessagePart[] | undefined,
  mimeType: string,
): GmailMessagePart | undefined {
  for (const part of parts ?? []) {
    if (part.mimeType === mimeType && part.body?.data) return part;
    const inner = findPartByMimeType(part.parts, mimeType);
    if (inner) return inner;
  }
  return undefined;
}

// Only a plain image type may become a data: URL; the type comes from the mail.
const imageType = /^image\/[a-z0-9.+-]+$/i;

function contentId(part: GmailMessagePart): string | undefined {
  const header = partHeader(part, 'Content-ID');
  if (header === undefined || !part.mimeType.startsWith('image/')) return undefined;
  return header.replace(/^</, '').replace(/>$/, '');
}

interface InlineImages {
  dataUrls: Map<string, string>;
  pending: PendingCidImage[];
}

export function collectInlineImages(message: GmailMessage): InlineImages {
  const dataUrls = new Map<string, string>();
  const pending: PendingCidImage[] = [];
  for (const part of flattenParts(message.payload?.parts)) {
    const cid = contentId(part);
    if (cid === undefined || !imageType.test(part.mimeType)) continue;
    if (part.body?.data) {
      dataUrls.set(cid, `data:${part.mimeType};base64,${base64UrlToStandard(part.body.data)}`);
    } else if (part.body?.attachmentId) {
      pending.push({
        cid,
        mimeType: part.mimeType,
        attachmentId: part.body.attachmentId,
        messageId: message.id,
      });
    }
  }
  return { dataUrls, pending };
}

// src="cid:…" or src='cid:…' with no blanks around "="; name and scheme in any case.
const cidSrc = /(?<![\w-])src=(["'])cid:([^"']*)\1/gi;

export function inlineCidImages(html: string, dataUrls: ReadonlyMap<string, string>): string {
  if (dataUrls.size === 0) return html;
  return html.replace(cidSrc, (whole: string, _quote: string, cid: string) => {
    const url = dataUrls.get(cid);
    return url === undefined ? whole : `src="${url}"`;
  });
}

function referencedCids(html: string): Set<string> {
  return new Set(Array.from(html.matchAll(cidSrc), (m) => m[2]));
}

export function extractBody(message: GmailMessage): MessageBody {
  const parts = message.payload?.parts;
  const htmlPart = findPartByMimeType(parts, 'text/html');
  if (htmlPart) {
    const { dataUrls, pending } = collectInlineImages(message);
    return {
      content: inlineCidImages(decodePartText(htmlPart), dataUrls),
      isHtml: true,
      pendingCidImages: pending,
    };
  }
  const textPart = findPartByMimeType(parts, 'text/plain');
  if (textPart) return { content: decodePartText(textPart), isHtml: false, pendingCidImages: [] };
  const payload = message.payload;
  if (payload?.body?.data) {
    return {
      content: decodePartText(payload),
      isHtml: payload.mimeType === 'text/html',
      pendingCidImages: [],
    };
  }
  return { content: '', isHtml: false, pendingCidImages: [] };
}

// Files of a message in walk order. An inline image is left out only when the HTML that is shown
// names it; an inline image nothing shows would otherwise be unreachable.
export function listAttachments(message: GmailMessage): AttachmentInfo[] {
  const parts = flattenParts(message.payload?.parts);
  const htmlPart = findPartByMimeType(message.payload?.parts, 'text/html');
  const shown = htmlPart ? referencedCids(decodePartText(htmlPart)) : new Set<string>();
  const out: AttachmentInfo[] = [];
  for (const part of parts) {
    const attachmentId = part.body?.attachmentId;
    if (!attachmentId || !part.filename) continue;
    const cid = contentId(part);
    const disposition = mimeValueType(partHeader(part, 'Content-Disposition') ?? '');
    if (cid !== undefined && disposition !== 'attachment' && shown.has(cid)) continue;
    out.push({
      // Without the marks the saved file leaves out; "attachment" when nothing is left.
      filename: readableFileName(part.filename) || 'attachment',
      mimeType: part.mimeType,
      size: part.body?.size ?? 0,
      attachmentId,
      messageId: message.id,
    });
  }
  return out;
}

// Plain text as the editor's paragraphs, so a plain-text Gmail draft opens with its text.
function plainTextToEditorHtml(text: string): string {
  if (text === '') return '';
  return paragraphsFromLines(text.split('\n').map(escapeHtml));
}

export function draftFromMessage(message: GmailMessage): ComposeDraft {
  const body = extractBody(message);
  return {
    to: headerValue(message, 'To'),
    subject: headerValue(message, 'Subject'),
    html: body.isHtml ? body.content : plainTextToEditorHtml(body.content),
    cc: headerValue(message, 'Cc'),
    bcc: headerValue(message, 'Bcc'),
  };
}
