import {
  appendText,
  closestOf,
  nodeValueOf,
  parentElementOf,
  parseHtmlDocument,
  queryAll,
  removeElement,
  replaceWithText,
  rootElementOf,
  setNodeValue,
  textNodesOf,
  textOf,
} from '../../shell/parsedHtml';
import { extractBody, headerValue, messageDate, messageSubject, parseSender } from './message';
import { escapeHtml, paragraphsFromLines, trimWs } from './text';
import type { AttachmentInfo, GmailMessage, OutgoingAttachment } from './types';

export interface ReplyFields {
  to: string;
  subject: string;
  inReplyTo: string;
  references: string;
}

// How a reply to `message` (the thread's last) is addressed. Replying to one's own message goes
// to its recipients, not back to oneself.
export function replyFields(message: GmailMessage, profileEmail: string): ReplyFields {
  const ownMessage =
    profileEmail !== '' && parseSender(message).email.toLowerCase() === profileEmail.toLowerCase();
  const to = ownMessage
    ? headerValue(message, 'To')
    : headerValue(message, 'Reply-To') || headerValue(message, 'From');
  const subject = messageSubject(message);
  const messageId = headerValue(message, 'Message-ID');
  const references = headerValue(message, 'References');
  return {
    to,
    subject: subject.startsWith('Re:') ? subject : `Re: ${subject}`,
    inReplyTo: messageId,
    references: references ? `${references} ${messageId}` : messageId,
  };
}

export function forwardSubject(message: GmailMessage): string {
  const subject = messageSubject(message);
  return subject.startsWith('Fwd:') ? subject : `Fwd: ${subject}`;
}

// Elements whose text is never part of what a reader sees.
const unseenElements = 'head, style, script, template, noscript';

// Elements after which a reader sees a new line.
const blockElements =
  'p, div, li, tr, h1, h2, h3, h4, h5, h6, blockquote, pre, ul, ol, table, section, article, header, footer';

// The visible text of an HTML body, parsed (never matched with a pattern: an unterminated tag
// must not come back as live markup, and entities must come back as the characters they name).
// Line breaks and block ends become "\n".
export function htmlToText(html: string): string {
  const doc = parseHtmlDocument(html);
  for (const element of queryAll(doc, unseenElements)) removeElement(element);
  const root = rootElementOf(doc);
  if (root === null) return '';
  // Line breaks in the source are spaces to a reader, except in preformatted text.
  for (const node of textNodesOf(doc, root)) {
    const parent = parentElementOf(node);
    if (parent === null || closestOf(parent, 'pre') === null)
      setNodeValue(node, nodeValueOf(node).replace(/\s+/g, ' '));
  }
  for (const br of queryAll(doc, 'br')) replaceWithText(br, '\n');
  for (const block of queryAll(doc, blockElements)) appendText(block, '\n');
  const text = textOf(root).replace(/\u00a0/g, ' ');
  return trimWs(text.split('\n').map(trimWs).join('\n'));
}

// The quote block the forward editor starts with. Every value is inserted as text.
export function forwardQuoteHtml(message: GmailMessage): string {
  const sender = parseSender(message);
  const body = extractBody(message);
  const bodyText = body.isHtml ? htmlToText(body.content) : body.content;
  const lines = [
    '',
    '---------- Forwarded message ----------',
    `From: ${escapeHtml(sender.name)} &lt;${escapeHtml(sender.email)}&gt;`,
    `Date: ${escapeHtml(messageDate(message).toLocaleString())}`,
    `Subject: ${escapeHtml(messageSubject(message))}`,
    '',
    ...bodyText.split('\n').map(escapeHtml),
  ];
  return paragraphsFromLines(lines);
}

export type DownloadAttachment = (attachment: AttachmentInfo) => Promise<string>;

// The files kept for a forward (those of the forwarded message the user did not remove),
// downloaded as standard base64. A forward never goes out without a file the user saw: any failed
// download rejects, naming every file that failed.
export async function forwardAttachments(
  files: readonly AttachmentInfo[],
  download: DownloadAttachment,
): Promise<OutgoingAttachment[]> {
  const results = await Promise.allSettled(files.map((file) => download(file)));
  const failed = files
    .filter((_, i) => results[i].status === 'rejected')
    .map((file) => file.filename);
  if (failed.length > 0) throw new Error(`Could not attach: ${failed.join(', ')}`);
  return files.map((file, i) => ({
    filename: file.filename,
    mimeType: file.mimeType,
    data: (results[i] as PromiseFulfilledResult<string>).value,
  }));
}
