// A message goes out at most once. Each carries a Message-ID of its own, the same for every attempt
// to send it. When an attempt ends without a sure answer (no answer, one that cannot be read, a
// server error: Gmail may have taken the message), the send is not confirmed: Sent is searched for
// that id, again and again over a window long enough for Gmail's search to list a message it took
// late, before anything calls it unsent, and once more before any later attempt sends again.
import { testSentCheckMs } from '../../shell/bridge';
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

// Said while an unclear send is being looked for in Sent.
export const checkingSentText =
  'Not confirmed yet: Gmail did not answer. Checking Sent for your message...';
// Said while a restored message, whose earlier send may have gone through, is looked for.
export const checkingEarlierSendText =
  'An earlier send of this message may have gone through. Checking Sent first...';

// A refusal, or a failure before the request left, means the message surely did not go out.
export function mayHaveBeenTaken(reason: unknown): boolean {
  const failure = gmailFailure(reason);
  return failure.kind === 'unreachable' || (failure.kind === 'refused' && failure.status >= 500);
}

export async function isInSent(client: GmailClient, messageId: string): Promise<boolean> {
  const page = await client.searchThreads(`rfc822msgid:${messageId} in:sent`, 1);
  return (page.threads ?? []).length > 0;
}

export interface SentWatch {
  // How long after an attempt began a message it sent may still turn up in Sent: the request's
  // own limit (2 minutes), Gmail finishing late, and its search index catching up.
  windowMs: number;
  // The waits between lookups, the last repeated.
  gapsMs: readonly number[];
  now: () => number;
  sleep: (ms: number) => Promise<void>;
}

export const realTime: Pick<SentWatch, 'now' | 'sleep'> = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

// Read when a send begins: a test-hook build may have been started with a shorter window.
export const sentWatch = (): SentWatch => ({
  windowMs: testSentCheckMs() ?? 180_000,
  gapsMs: [2_000, 3_000, 5_000, 10_000, 20_000, 30_000],
  ...realTime,
});

// Looks for the message in Sent until it is found or the window from `since` is over; the last
// lookup is made after the window ends. False when the last lookup did not find it; rejects with an
// UnconfirmedSendError when no lookup got an answer.
export async function foundInSent(
  inSent: () => Promise<boolean>,
  since: number,
  watch: SentWatch = sentWatch(),
): Promise<boolean> {
  let answered = false;
  let lastFailure: unknown;
  for (let round = 0; ; round += 1) {
    try {
      if (await inSent()) return true;
      answered = true;
    } catch (failure) {
      lastFailure = failure;
    }
    const left = since + watch.windowMs - watch.now();
    if (left <= 0) break;
    await watch.sleep(Math.min(left, watch.gapsMs[Math.min(round, watch.gapsMs.length - 1)]));
  }
  if (!answered) throw new UnconfirmedSendError(lastFailure);
  return false;
}

export interface SendOnceOptions {
  // When an earlier attempt, maybe in an earlier run of the program, may have sent it.
  unconfirmedSince?: number;
  // Told when this attempt did not end surely and Sent is being looked in, with its start.
  onUnconfirmed?: (since: number) => void;
  watch?: SentWatch;
}

// `unconfirmed` maps the ids of messages an attempt may have sent without saying so to when that
// attempt began; it lives as long as the mailbox that sends. Resolves when the message went out,
// by this attempt or an earlier one; otherwise rejects with the attempt's own failure, or an
// UnconfirmedSendError.
export async function sendOnce(
  messageId: string | undefined,
  send: () => Promise<void>,
  inSent: (messageId: string) => Promise<boolean>,
  unconfirmed: Map<string, number>,
  options: SendOnceOptions = {},
): Promise<void> {
  if (messageId === undefined) return send();
  const watch = options.watch ?? sentWatch();
  const lookUp = () => inSent(messageId);
  const earlier = Math.max(unconfirmed.get(messageId) ?? -1, options.unconfirmedSince ?? -1);
  if (earlier >= 0) {
    if (await foundInSent(lookUp, earlier, watch)) {
      unconfirmed.delete(messageId);
      return;
    }
  }
  const started = watch.now();
  try {
    await send();
  } catch (reason) {
    if (!mayHaveBeenTaken(reason)) {
      // Surely not sent now; an earlier attempt was looked for and not found.
      unconfirmed.delete(messageId);
      throw reason;
    }
    unconfirmed.set(messageId, started);
    options.onUnconfirmed?.(started);
    if (!(await foundInSent(lookUp, started, watch))) throw reason;
  }
  unconfirmed.delete(messageId);
}
