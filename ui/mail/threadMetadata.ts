// The subject and sender record of one thread, read from Gmail's summaries and threads; the
// records of every thread met live in `threadMetadataStore.ts`.
import { messageSubject, parseSender } from './model/message';
import { snippetText } from './model/text';
import type { GmailThread, ThreadSummary } from './model/types';

export interface ThreadMetadata {
  id: string;
  subject: string;
  senderName: string;
  senderEmail: string;
  snippet: string;
  domain: string;
}

const isBlank = (text: string) => /^\p{White_Space}*$/u.test(text);

export function senderDomain(address: string): string {
  const at = address.indexOf('@');
  if (at === -1) return '';
  const rest = address.slice(at + 1);
  const next = rest.indexOf('@');
  return (next === -1 ? rest : rest.slice(0, next)).toLowerCase().replace(/[>),;]+$/, '');
}

export function threadMetadataFromSummary(summary: ThreadSummary): ThreadMetadata {
  return {
    id: summary.id,
    subject: summary.subject,
    senderName: summary.sender.name,
    senderEmail: summary.sender.email,
    snippet: summary.snippet,
    domain: senderDomain(summary.sender.email),
  };
}

// Null for a thread without messages: there is nothing to read a record from.
export function threadMetadataFromThread(thread: GmailThread): ThreadMetadata | null {
  const last = thread.messages?.[thread.messages.length - 1];
  if (!last) return null;
  const sender = parseSender(last);
  return {
    id: thread.id,
    subject: messageSubject(last),
    senderName: sender.name,
    senderEmail: sender.email,
    snippet: snippetText(last.snippet || thread.snippet || ''),
    domain: senderDomain(sender.email),
  };
}

const textFields = ['subject', 'senderName', 'senderEmail', 'snippet', 'domain'] as const;

export function mergeThreadMetadata(
  stored: ThreadMetadata,
  incoming: ThreadMetadata,
): ThreadMetadata {
  const merged = { ...stored, id: incoming.id === '' ? stored.id : incoming.id };
  for (const field of textFields) if (!isBlank(incoming[field])) merged[field] = incoming[field];
  return merged;
}

export function sameThreadMetadata(a: ThreadMetadata, b: ThreadMetadata): boolean {
  return a.id === b.id && textFields.every((field) => a[field] === b[field]);
}

export function isThreadMetadataIncomplete(record: ThreadMetadata): boolean {
  return isBlank(record.subject) || (isBlank(record.senderName) && isBlank(record.senderEmail));
}
