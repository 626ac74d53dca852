// What went wrong with a Gmail call, in the words the user reads, and whether Gmail is down for
// the mailbox's polls (then they back off).
import { messageOf, messageOr } from '../../shell/bridge';
import { GmailHttpError } from './client';

export type GmailFailure =
  // Gmail answered with an error status.
  | { kind: 'refused'; status: number; retryAfterMs: number | null; words: string }
  // The request never got an answer: offline, a reset, a name that does not resolve.
  | { kind: 'unreachable'; words: string }
  // The core could not renew the access token at Google.
  | { kind: 'renewal'; words: string }
  | { kind: 'other'; words: string };

// The core's texts of a refresh that failed for a passing reason (invalid_grant signs out instead).
const renewalFailed = (message: string) =>
  message.startsWith('Refresh request failed: ') ||
  (message.startsWith('Token refresh failed: ') && !message.includes('invalid_grant'));

export function gmailFailure(reason: unknown): GmailFailure {
  if (reason instanceof GmailHttpError)
    return {
      kind: 'refused',
      status: reason.status,
      retryAfterMs: reason.retryAfterMs,
      words: `Gmail answered ${reason.status}`,
    };
  // fetch rejects with a TypeError ("Load failed", "Failed to fetch") when no answer came.
  if (reason instanceof TypeError) return { kind: 'unreachable', words: "couldn't reach Gmail" };
  const message = messageOf(reason);
  if (typeof reason === 'string' && renewalFailed(message))
    return { kind: 'renewal', words: 'sign-in renewal is failing' };
  return { kind: 'other', words: message };
}

// A failure that says Gmail cannot be used for now, as opposed to one request it refused for its
// own reasons (a thread gone, a bad id).
export function isGmailTrouble(failure: GmailFailure): boolean {
  if (failure.kind === 'refused') return failure.status === 429 || failure.status >= 500;
  return failure.kind === 'unreachable' || failure.kind === 'renewal';
}

// Why a message did not go out. The composer and the inline box keep what was written.
export function sendFailureText(reason: unknown): string {
  const failure = gmailFailure(reason);
  if (failure.kind === 'other') return messageOr(reason, 'Failed to send');
  return `Not sent: ${failure.words}. Your message is kept.`;
}
