// The Gmail resources as the page reads them (other keys of the API's answers are ignored) and
// the page's own mail types.
import type { UnsubscribeAction } from '../../shell/bridge.generated';

export interface GmailHeader {
  name: string;
  value: string;
}

export interface GmailMessagePart {
  partId?: string;
  mimeType: string;
  filename?: string;
  headers?: GmailHeader[];
  body?: { size?: number; data?: string; attachmentId?: string };
  parts?: GmailMessagePart[];
}

export interface GmailMessage {
  id: string;
  threadId: string;
  labelIds?: string[];
  snippet?: string;
  internalDate?: string;
  payload?: GmailMessagePart;
}

export interface GmailThread {
  id: string;
  snippet?: string;
  messages?: GmailMessage[];
}

export interface Sender {
  name: string;
  email: string;
}

export interface PendingCidImage {
  cid: string;
  mimeType: string;
  attachmentId: string;
  messageId: string;
}

// A body whose bytes Gmail keeps apart, fetched with its attachment id and read in its charset;
// with `message`, the bytes are an attached message whose body is shown.
export interface PendingText {
  attachmentId: string;
  messageId: string;
  charset: string;
  message?: boolean;
}

export interface MessageBody {
  content: string;
  isHtml: boolean;
  pendingCidImages: PendingCidImage[];
  pendingText?: PendingText;
}

export interface AttachmentInfo {
  filename: string;
  mimeType: string;
  size: number;
  attachmentId: string;
  messageId: string;
  // The attachment ids of the attached messages (of the same message) this file sits inside.
  insideOf?: string[];
}

// A file to send; `data` is standard base64, line breaks allowed.
export interface OutgoingAttachment {
  filename: string;
  mimeType: string;
  data: string;
}

export interface ThreadSummary {
  id: string;
  subject: string;
  sender: Sender;
  snippet: string;
  date: Date;
  unread: boolean;
  starred: boolean;
}

export type { UnsubscribeAction };

export interface UnsubscribeTarget {
  url: string;
  action: UnsubscribeAction;
}
