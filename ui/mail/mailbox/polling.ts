// Polling and Gmail trouble. The list polls every 15 s while the page shows, every 60 s while
// hidden, and at once when shown again. While Gmail cannot be reached or refuses, a quiet line says
// so and the waits double up to a cap, never shorter than its Retry-After; when Gmail answers
// again the line goes and the mailbox catches up.
import { signInAgainWords, type GmailFailure } from '../gmail/failure';
import type { GmailHealth } from './calls';
import type { MailboxCore } from './core';
import type { Visibility } from './types';

export const visiblePollMs = 15_000;
export const hiddenPollMs = 60_000;
// While Gmail fails, each poll waits twice as long as the last, up to this; a Retry-After longer
// than its own cap is cut to it (a hostile or mistaken header must not stop the mailbox for good).
export const troublePollCapMs = 300_000;
export const retryAfterCapMs = 600_000;

export interface PollWork {
  // One poll: resolves once all its answers are in.
  poll(): Promise<unknown>;
  // Besides the poll when the page is shown again.
  shownAgain(): void;
}

export interface Polling extends GmailHealth {
  // Starts polling and watching the page and the network; gives what stops them.
  start(): () => void;
  // Forgets the trouble (on dispose).
  reset(): void;
}

const troubleText = (failure: GmailFailure) => {
  if (failure.kind === 'signInRefused') return `${failure.words}, retrying. ${signInAgainWords}`;
  if (failure.kind === 'renewal') return "Can't reach Gmail: sign-in renewal is failing, retrying";
  if (failure.kind === 'refused') return `Gmail is refusing requests (${failure.status}), retrying`;
  return "Can't reach Gmail, retrying";
};

export function createPolling(core: MailboxCore, work: PollWork): Polling {
  const { deps } = core;
  // Gmail trouble: whether its last answer was a failure, and how many polls in a row failed.
  let troubled = false;
  let failedPolls = 0;
  // Gmail's last Retry-After as a time: no poll goes out before it, whatever answered since.
  let askedUntil = 0;
  let pollTimer: ReturnType<typeof setTimeout> | undefined;
  let pollsRunning = false;
  let ticking = false;
  let shown: Visibility = 'visible';

  const periodOf = (v: Visibility) =>
    v === 'visible' ? (deps.visiblePollMs ?? visiblePollMs) : hiddenPollMs;
  const pollDelay = () => {
    const period = periodOf(shown);
    const planned = troubled
      ? Math.min(troublePollCapMs, period * 2 ** Math.max(1, failedPolls))
      : period;
    return Math.max(planned, askedUntil - Date.now());
  };
  function schedulePoll(delay = pollDelay()) {
    if (!pollsRunning) return;
    clearTimeout(pollTimer);
    pollTimer = setTimeout(() => {
      pollTimer = undefined;
      void tick();
    }, delay);
  }
  // The next poll is planned once this one has its answers, so a failure lengthens the wait.
  const tick = async () => {
    ticking = true;
    await work.poll();
    ticking = false;
    failedPolls = troubled ? failedPolls + 1 : 0;
    if (pollTimer === undefined) schedulePoll();
  };
  const pollNow = () => {
    clearTimeout(pollTimer);
    pollTimer = undefined;
    void tick();
  };
  // At once, or when the wait Gmail asked for is over.
  const catchUp = () => {
    const asked = askedUntil - Date.now();
    if (asked > 0) schedulePoll(asked);
    else pollNow();
  };

  return {
    failing: (failure) => {
      if (core.disposed) return;
      troubled = true;
      if (failure.kind === 'refused' && failure.retryAfterMs !== null)
        askedUntil = Date.now() + Math.min(failure.retryAfterMs, retryAfterCapMs);
      core.set({ trouble: troubleText(failure) });
      // A wait Gmail asked for holds for the poll already planned too.
      if (pollTimer !== undefined) schedulePoll();
    },
    answered: () => {
      if (!troubled || core.disposed) return;
      troubled = false;
      failedPolls = 0;
      core.set({ trouble: null });
      // A poll under way is the catch-up itself.
      if (pollsRunning && !ticking) catchUp();
    },
    start: () => {
      shown = deps.visibility.get();
      pollsRunning = true;
      schedulePoll();
      const stopVisibility = deps.visibility.subscribe(() => {
        const now = deps.visibility.get();
        const back = shown === 'hidden' && now === 'visible';
        shown = now;
        if (back && !troubled) {
          pollNow();
          work.shownAgain();
        } else schedulePoll();
      });
      const stopOnline = deps.onOnline?.(() => {
        if (troubled) catchUp();
      });
      return () => {
        pollsRunning = false;
        clearTimeout(pollTimer);
        pollTimer = undefined;
        stopVisibility();
        stopOnline?.();
      };
    },
    reset: () => {
      troubled = false;
      failedPolls = 0;
    },
  };
}
