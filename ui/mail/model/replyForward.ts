import { addressListText } from './addresses';
import { htmlToText } from './htmlToText';
import { extractBody, headerValue, messageDate, messageSubject, parseSender } from './message';
import { messageIds, replyReferences } from './messageIds';
import { escapeHtml, lineParagraphs, paragraphsFromLines } from './text';
import type { AttachmentInfo, GmailMessage, OutgoingAttachment } from './types';

export interface ReplyFields {
  to: string;
  subject: string;
  inReplyTo: string;
  references: string;
}

// How a reply to `message` (the thread's last) is addressed, with decoded names and subject, and
// threaded by well-formed ids. Replying to one's own message goes to its recipients, not back to
// oneself.
export function replyFields(message: GmailMessage, profileEmail: string): ReplyFields {
  const ownMessage =
    profileEmail !== '' && parseSender(message).email.toLowerCase() === profileEmail.toLowerCase();
  const to = ownMessage
    ? addressListText(headerValue(message, 'To'))
    : addressListText(headerValue(message, 'Reply-To')) ||
      addressListText(headerValue(message, 'From'));
  const subject = messageSubject(message);
  const messageId = headerValue(message, 'Message-ID');
  const references = replyReferences({
    messageId,
    inReplyTo: headerValue(message, 'In-Reply-To'),
    references: headerValue(message, 'References'),
  });
  return {
    to,
    subject: subject.startsWith('Re:') ? subject : `Re: ${subject}`,
    inReplyTo: messageIds(messageId)[0] ?? '',
    references: references.join(' '),
  };
}

export function forwardSubject(message: GmailMessage): string {
  const subject = messageSubject(message);
  return subject.startsWith('Fwd:') ? subject : `Fwd: ${subject}`;
}

// The quote block the forward editor starts with: an empty paragraph to write in, the forwarded
// message's headers as one block, then its body as text with an empty paragraph per blank line.
// Every value is inserted as text.
export function forwardQuoteHtml(message: GmailMessage): string {
  const sender = parseSender(message);
  const body = extractBody(message);
  const bodyText = body.isHtml ? htmlToText(body.content) : body.content;
  const headerLines = [
    '---------- Forwarded message ----------',
    `From: ${escapeHtml(sender.name)} &lt;${escapeHtml(sender.email)}&gt;`,
    `Date: ${escapeHtml(messageDate(message).toLocaleString())}`,
    `Subject: ${escapeHtml(messageSubject(message))}`,
  ];
  const bodyLines = bodyText.split('\n').map(escapeHtml);
  return `<p><br></p>${paragraphsFromLines(headerLines)}${lineParagraphs(bodyLines)}`;
}

export type DownloadAttachment = (attachment: AttachmentInfo) => Promise<string>;

// A file inside an attached message that is forwarded too goes inside it, not a second time alone.
function travelsInside(file: AttachmentInfo, files: readonly AttachmentInfo[]): boolean {
  const inside = file.insideOf ?? [];
  return files.some((f) => f.messageId === file.messageId && inside.includes(f.attachmentId));
}

// The files kept for a forward (those of the forwarded message the user did not remove),
// downloaded as standard base64. A forward never goes out without a file the user saw: any failed
// download rejects, naming every file that failed. A file inside a forwarded attached message
// travels only inside it.
export async function forwardAttachments(
  kept: readonly AttachmentInfo[],
  download: DownloadAttachment,
): Promise<OutgoingAttachment[]> {
  const alone = kept.filter((file) => !travelsInside(file, kept));
  const results = await Promise.allSettled(alone.map((file) => download(file)));
  const failed = alone
    .filter((_, i) => results[i].status === 'rejected')
    .map((file) => file.filename);
  if (failed.length > 0) throw new Error(`Could not attach: ${failed.join(', ')}`);
  return alone.map((file, i) => ({
    filename: file.filename,
    mimeType: file.mimeType,
    data: (results[i] as PromiseFulfilledResult<string>).value,
  }));
}
