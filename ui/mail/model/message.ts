import type { ComposeDraft } from '../stores';
import { base64ToBytes, base64UrlToStandard } from '../../shell/base64';
import { addressListText, readSender } from './addresses';
import { decodeText } from './charset';
import { decodeHeaderText } from './encodedWords';
import { mimeParam, mimeValueType } from './mimeParam';
import { gmailPart, readRawMessage } from './rawMessage';
import { escapeHtml, lineParagraphs, readableFileName, trimWs } from './text';
import type {
  AttachmentInfo,
  GmailMessage,
  GmailMessagePart,
  MessageBody,
  PendingCidImage,
  Sender,
} from './types';

function partHeader(part: GmailMessagePart | undefined, name: string): string | undefined {
  const wanted = name.toLowerCase();
  return part?.headers?.find((h) => h.name.toLowerCase() === wanted)?.value;
}

export function headerValue(message: GmailMessage, name: string): string {
  return partHeader(message.payload, name) ?? '';
}

export function parseSender(message: GmailMessage): Sender {
  return readSender(headerValue(message, 'From'));
}

// A subject on one line: a fold's line break goes (RFC 5322 unfolding), and its tab, or any other
// line break or tab, reads as a blank.
export function messageSubject(message: GmailMessage): string {
  const unfolded = headerValue(message, 'Subject').replace(/\r?\n(?=[ \t])/g, '');
  return decodeHeaderText(unfolded).replace(/[\t\r\n]/g, ' ') || '(no subject)';
}

export function messageDate(message: GmailMessage): Date {
  return new Date(Number(message.internalDate ?? 0));
}

// The last text decoded from each part, with the data and type it came from: the body, the
// attachment list and the unsubscribe search of one message decode a body of megabytes once, not
// once each.
const decodedParts = new WeakMap<GmailMessagePart, { data: string; type: string; text: string }>();

// A part's text in the charset its Content-Type names.
function decodePartText(part: GmailMessagePart): string {
  const data = part.body?.data ?? '';
  const type = partHeader(part, 'Content-Type') ?? '';
  const known = decodedParts.get(part);
  if (known?.data === data && known.type === type) return known.text;
  const text = decodeText(base64ToBytes(data), mimeParam(type, 'charset'));
  decodedParts.set(part, { data, type, text });
  return text;
}

const partCharset = (part: GmailMessagePart) =>
  mimeParam(partHeader(part, 'Content-Type') ?? '', 'charset');

function flattenParts(parts: GmailMessagePart[] | undefined): GmailMessagePart[] {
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

function collectInlineImages(message: GmailMessage): InlineImages {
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

function inlineCidImages(html: string, dataUrls: ReadonlyMap<string, string>): string {
  if (dataUrls.size === 0) return html;
  return html.replace(cidSrc, (whole: string, _quote: string, cid: string) => {
    const url = dataUrls.get(cid);
    return url === undefined ? whole : `src="${url}"`;
  });
}

function referencedCids(html: string): Set<string> {
  return new Set(Array.from(html.matchAll(cidSrc), (m) => m[2]));
}

const disposition = (part: GmailMessagePart) =>
  mimeValueType(partHeader(part, 'Content-Disposition') ?? '');

// The text parts a reader may show as the body, in walk order, as standard readers choose them:
// not those marked as attachments (a file name alone does not make one: old mailers name their
// inline text) and not those inside an attached message.
function bodyCandidates(parts: GmailMessagePart[] | undefined): GmailMessagePart[] {
  const out: GmailMessagePart[] = [];
  const walk = (list: GmailMessagePart[] | undefined) => {
    for (const part of list ?? []) {
      if (disposition(part) === 'attachment' || part.mimeType.startsWith('message/')) continue;
      if (part.mimeType === 'text/html' || part.mimeType === 'text/plain') out.push(part);
      walk(part.parts);
    }
  };
  walk(parts);
  return out;
}

// The payload with its parts: a message that is one part (a file alone, say) is read like any
// other part.
const payloadParts = (message: GmailMessage) => (message.payload ? [message.payload] : []);

const enclosingType = /^message\/(rfc822|global)$/i;
const readEnclosed = new WeakMap<GmailMessagePart, { data: string; parts: GmailMessagePart[] }>();

// The parts of the message an attached message holds: Gmail's reading of it, else ours of its
// bytes when they came with the message (Gmail does not read into one sent in base64).
function enclosedParts(part: GmailMessagePart): GmailMessagePart[] | undefined {
  if (!enclosingType.test(part.mimeType)) return undefined;
  if (part.parts && part.parts.length > 0) return part.parts;
  const data = part.body?.data;
  if (!data) return undefined;
  const known = readEnclosed.get(part);
  if (known?.data === data) return known.parts;
  const parts = [gmailPart(readRawMessage(base64ToBytes(data)))];
  readEnclosed.set(part, { data, parts });
  return parts;
}

// The first HTML part whose bytes came with the message, else the first such plain-text part,
// else the first text part whose bytes Gmail keeps apart (it does so for a part with a file name);
// that one the card fetches.
function firstBody(parts: GmailMessagePart[]): GmailMessagePart | undefined {
  const candidates = bodyCandidates(parts);
  return (
    candidates.find((part) => part.mimeType === 'text/html' && part.body?.data) ??
    candidates.find((part) => part.mimeType === 'text/plain' && part.body?.data) ??
    candidates.find((part) => part.body?.attachmentId)
  );
}

// A message whose whole content is an attached message (which may be one too) shows the text of
// the innermost.
const maxEnclosing = 16;

// The part shown as the body; else, when the message is an attached message whose bytes Gmail
// keeps apart, that part, whose message the card fetches and reads.
function bodyChoice(message: GmailMessage): {
  part?: GmailMessagePart;
  enclosedApart?: GmailMessagePart;
} {
  let parts = payloadParts(message);
  for (let depth = 0; depth <= maxEnclosing; depth++) {
    const chosen = firstBody(parts);
    if (chosen) return { part: chosen };
    const enclosed = parts.length === 1 ? enclosedParts(parts[0]) : undefined;
    if (!enclosed) {
      const apart = parts.length === 1 && enclosingType.test(parts[0].mimeType);
      return apart && parts[0].body?.attachmentId ? { enclosedApart: parts[0] } : {};
    }
    parts = enclosed;
  }
  return {};
}

const bodyPart = (message: GmailMessage) => bodyChoice(message).part;

// The body of a message given as its bytes (an attached message fetched apart).
export function enclosedMessageBody(bytes: Uint8Array, messageId: string): MessageBody {
  const payload = gmailPart(readRawMessage(bytes));
  return extractBody({ id: messageId, threadId: '', payload });
}

export function extractBody(message: GmailMessage): MessageBody {
  const { part: chosen, enclosedApart } = bodyChoice(message);
  const apartId = enclosedApart?.body?.attachmentId;
  if (apartId) {
    return {
      content: '',
      isHtml: false,
      pendingCidImages: [],
      pendingText: { attachmentId: apartId, messageId: message.id, charset: '', message: true },
    };
  }
  const fetched = chosen?.body?.data ? undefined : chosen?.body?.attachmentId;
  if (chosen && fetched) {
    return {
      content: '',
      isHtml: chosen.mimeType === 'text/html',
      pendingCidImages: [],
      pendingText: {
        attachmentId: fetched,
        messageId: message.id,
        charset: partCharset(chosen) ?? '',
      },
    };
  }
  const htmlPart = chosen?.mimeType === 'text/html' ? chosen : undefined;
  if (htmlPart) {
    const { dataUrls, pending } = collectInlineImages(message);
    return {
      content: inlineCidImages(decodePartText(htmlPart), dataUrls),
      isHtml: true,
      pendingCidImages: pending,
    };
  }
  if (chosen) return { content: decodePartText(chosen), isHtml: false, pendingCidImages: [] };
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

// An attached message sent without a file name is named from its subject.
function attachedMessageName(part: GmailMessagePart): string {
  if (!enclosingType.test(part.mimeType)) return '';
  const enclosed = enclosedParts(part);
  if (!enclosed) return 'message.eml';
  const subject = trimWs(decodeHeaderText(partHeader(enclosed[0], 'Subject') ?? ''));
  return `${subject || 'message'}.eml`;
}

// The attachment ids of the attached messages each part sits inside, outermost first.
function enclosingIds(parts: GmailMessagePart[]): Map<GmailMessagePart, string[]> {
  const out = new Map<GmailMessagePart, string[]>();
  const walk = (list: GmailMessagePart[] | undefined, within: string[]) => {
    for (const part of list ?? []) {
      out.set(part, within);
      const id = part.body?.attachmentId;
      walk(part.parts, id && enclosingType.test(part.mimeType) ? [...within, id] : within);
    }
  };
  walk(parts, []);
  return out;
}

// Files of a message in walk order. An inline image is left out only when the HTML that is shown
// names it; an inline image nothing shows would otherwise be unreachable.
export function listAttachments(message: GmailMessage): AttachmentInfo[] {
  const parts = flattenParts(payloadParts(message));
  const within = enclosingIds(payloadParts(message));
  const body = bodyPart(message);
  const htmlPart = body?.mimeType === 'text/html' && body.body?.data ? body : undefined;
  const shown = htmlPart ? referencedCids(decodePartText(htmlPart)) : new Set<string>();
  const out: AttachmentInfo[] = [];
  for (const part of parts) {
    const attachmentId = part.body?.attachmentId;
    const filename = part.filename || (part !== message.payload ? attachedMessageName(part) : '');
    // The part shown as the body is not listed as a file too.
    if (!attachmentId || !filename || part === body) continue;
    const cid = contentId(part);
    if (cid !== undefined && disposition(part) !== 'attachment' && shown.has(cid)) continue;
    out.push({
      // Without the marks the saved file leaves out; "attachment" when nothing is left.
      filename: readableFileName(filename) || 'attachment',
      mimeType: part.mimeType,
      size: part.body?.size ?? 0,
      attachmentId,
      messageId: message.id,
      ...(within.get(part)?.length ? { insideOf: within.get(part) } : {}),
    });
  }
  return out;
}

// Plain text as the editor's paragraphs, so a plain-text Gmail draft opens with its text.
function plainTextToEditorHtml(text: string): string {
  if (text === '') return '';
  return lineParagraphs(text.split('\n').map(escapeHtml));
}

export function draftFromMessage(message: GmailMessage): ComposeDraft {
  const body = extractBody(message);
  return {
    to: addressListText(headerValue(message, 'To')),
    subject: decodeHeaderText(headerValue(message, 'Subject')),
    html: body.isHtml ? body.content : plainTextToEditorHtml(body.content),
    cc: addressListText(headerValue(message, 'Cc')),
    bcc: addressListText(headerValue(message, 'Bcc')),
  };
}
