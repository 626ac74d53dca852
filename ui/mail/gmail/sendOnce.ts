// A message goes out at most once. Each carries a Message-ID of its own, the same for every attempt
// to send it. When an attempt ends without a sure answer (no answer, one that cannot be read, a
// server error: Gmail may have taken the message), Sent is searched for that id before anything
// is said, and before any later attempt sends again.
import type { GmailClient } from './client';
import { gmailFailure } from './failure';

// The right side is the sender's domain when it reads as one.
export function newMessageId(senderEmail?: string): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  const left = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  const domain = senderEmail?.split('@')[1]?.toLowerCase() ?? '';
  return `${left}@${/^[a-z0-9-]+(\.[a-z0-9-]+)+$/.test(domain) ? domain : 'tallowmere.invalid'}`;
}

// Gmail may have taken the message, and Sent could not be searched to know.
export class UnconfirmedSendError extends Error {
  constructor(lookupFailure: unknown) {
    super(
      `Gmail did not confirm the send, and Sent could not be checked: ${gmailFailure(lookupFailure).words}. ` +
        'Your message is kept; sending again looks for it in Sent first.',
    );
  }
}

// A refusal, or a failure before the request left, means the message surely did not go out.
export function mayHaveBeenTaken(reason: unknown): boolean {
  const failure = gmailFailure(reason);
  return failure.kind === 'unreachable' || (failure.kind === 'refused' && failure.status >= 500);
}

export async function isInSent(client: GmailClient, messageId: string): Promise<boolean> {
  const page = await client.searchThreads(`rfc822msgid:${messageId} in:sent`, 1);
  return (page.threads ?? []).length > 0;
}

// `unconfirmed` holds the ids of messages an attempt may have sent without saying so; it lives as
// long as the mailbox that sends. Resolves when the message went out, by this attempt or an
// earlier one; otherwise rejects with the attempt's own failure, or an UnconfirmedSendError.
export async function sendOnce(
  messageId: string | undefined,
  send: () => Promise<void>,
  inSent: (messageId: string) => Promise<boolean>,
  unconfirmed: Set<string>,
): Promise<void> {
  if (messageId === undefined) return send();
  const lookUp = async () => {
    try {
      return await inSent(messageId);
    } catch (lookupFailure) {
      throw new UnconfirmedSendError(lookupFailure);
    }
  };
  if (unconfirmed.has(messageId) && (await lookUp())) {
    unconfirmed.delete(messageId);
    return;
  }
  try {
    await send();
  } catch (reason) {
    if (!mayHaveBeenTaken(reason)) throw reason;
    unconfirmed.add(messageId);
    if (!(await lookUp())) throw reason;
  }
  unconfirmed.delete(messageId);
}
