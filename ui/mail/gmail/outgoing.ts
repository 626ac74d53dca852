import { buildMimeMessage, encodeRawMessage } from '../model/mime';
import { addressHeader, headerLine, textHeader } from '../model/mimeHeader';
import type { OutgoingAttachment } from '../model/types';

export interface OutgoingMessage {
  to: string;
  subject: string;
  html: string;
  text: string;
  cc?: string;
  bcc?: string;
  inReplyTo?: string;
  references?: string;
  attachments?: readonly OutgoingAttachment[];
  // Without the angle brackets; the same for every attempt to send one message (sendOnce.ts).
  messageId?: string;
}

// The `raw` value of a send or draft. Values go in as the caller passed them, less any CR, LF or
// NUL, encoded and folded for the wire. In-Reply-To and References are left out when there is
// nothing to refer to: an empty one is not a valid header.
export function rawMessage(message: OutgoingMessage): string {
  const lines = [addressHeader('To', message.to), textHeader('Subject', message.subject)];
  if (message.inReplyTo) lines.push(headerLine('In-Reply-To', message.inReplyTo));
  if (message.references) lines.push(headerLine('References', message.references));
  if (message.cc) lines.push(addressHeader('Cc', message.cc));
  if (message.bcc) lines.push(addressHeader('Bcc', message.bcc));
  if (message.messageId) lines.push(headerLine('Message-ID', `<${message.messageId}>`));
  return encodeRawMessage(buildMimeMessage(lines, message.html, message.text, message.attachments));
}
