// What went wrong with a Gmail call, in the words the user reads, and whether Gmail is down for
// the mailbox's polls (then they back off).
import { isRenewalFailing } from '../../shell/accounts';
import { messageOf, messageOr } from '../../shell/bridge';
import {
  durationText,
  GmailHttpError,
  GmailSignInRefusedError,
  GmailTimeoutError,
  GmailUnreadableAnswerError,
} from './client';

export type GmailFailure =
  // Gmail answered with an error status.
  | { kind: 'refused'; status: number; retryAfterMs: number | null; words: string }
  // No answer that could be read: offline, a reset or a name that does not resolve (`network`),
  // none within the request's limit (`timeout`), or one that is not Gmail's (`unreadable`). After
  // a timeout or an unreadable answer the request may have been done at Gmail.
  | { kind: 'unreachable'; cause: 'network' | 'timeout' | 'unreadable'; words: string }
  // The core could not renew the access token at Google.
  | { kind: 'renewal'; words: string }
  // Gmail refuses even a freshly renewed token: the account must sign in again, or Gmail come back.
  | { kind: 'signInRefused'; words: string }
  | { kind: 'other'; words: string };

// Why no answer came, and the detail said after "couldn't reach Gmail"; none for other failures.
function noAnswer(reason: unknown) {
  if (reason instanceof GmailTimeoutError)
    return { cause: 'timeout', detail: ` (no answer in ${durationText(reason.limitMs)})` } as const;
  if (reason instanceof GmailUnreadableAnswerError)
    return { cause: 'unreadable', detail: ' (its answer could not be read)' } as const;
  // fetch rejects with a TypeError ("Load failed", "Failed to fetch") when no answer came.
  if (reason instanceof TypeError) return { cause: 'network', detail: '' } as const;
  return null;
}

export const signInRefusedWords = "Gmail is refusing this account's sign-in";
// The way on, after the words: signing the same account in again mends a sign-in Gmail refuses.
export const signInAgainWords = 'If it goes on, sign in again with Add account.';

export function gmailFailure(reason: unknown): GmailFailure {
  if (reason instanceof GmailSignInRefusedError)
    return { kind: 'signInRefused', words: signInRefusedWords };
  if (reason instanceof GmailHttpError)
    return {
      kind: 'refused',
      status: reason.status,
      retryAfterMs: reason.retryAfterMs,
      words: `Gmail refused it (HTTP ${reason.status})`,
    };
  const missing = noAnswer(reason);
  if (missing)
    return {
      kind: 'unreachable',
      cause: missing.cause,
      words: `couldn't reach Gmail${missing.detail}`,
    };
  if (isRenewalFailing(reason)) return { kind: 'renewal', words: 'sign-in renewal is failing' };
  return { kind: 'other', words: messageOf(reason) };
}

// A failure that says Gmail cannot be used for now, as opposed to one request it refused for its
// own reasons (a thread gone, a bad id).
export function isGmailTrouble(failure: GmailFailure): boolean {
  if (failure.kind === 'refused') return failure.status === 429 || failure.status >= 500;
  return (
    failure.kind === 'unreachable' || failure.kind === 'renewal' || failure.kind === 'signInRefused'
  );
}

// A failure told on its own line, the plain words first and the detail after them: `refused`
// says what Gmail refused ("Gmail refused the search"), `failed` leads any other failure.
export function failureSentence(
  reason: unknown,
  texts: { refused: string; failed: string },
): string {
  const failure = gmailFailure(reason);
  switch (failure.kind) {
    case 'unreachable':
      return `Can't reach Gmail${noAnswer(reason)?.detail ?? ''}.`;
    case 'renewal':
      return `Can't reach Gmail: ${failure.words}.`;
    case 'signInRefused':
      return `${failure.words}. ${signInAgainWords}`;
    case 'refused':
      return `${texts.refused} (HTTP ${failure.status}).`;
    case 'other':
      return `${texts.failed}: ${messageOr(reason, 'no reason was given')}.`;
  }
}

// Why a message did not go out. The composer and the inline box keep what was written.
export function sendFailureText(reason: unknown): string {
  const failure = gmailFailure(reason);
  if (failure.kind === 'other') return messageOr(reason, 'Failed to send');
  if (failure.kind === 'signInRefused')
    return `Not sent: ${failure.words}. Your message is kept. ${signInAgainWords}`;
  return `Not sent: ${failure.words}. Your message is kept.`;
}
