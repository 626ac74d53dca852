// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { coreFailure } from '../../test/coreFailure';
import {
  GmailHttpError,
  GmailSignInRefusedError,
  GmailTimeoutError,
  GmailUnreadableAnswerError,
} from './client';
import { failureSentence, gmailFailure, isGmailTrouble } from './failure';

const texts = { refused: 'Gmail refused the search', failed: 'Search failed' };

describe('a Gmail failure in words', () => {
  it.each<[string, unknown, string, string, boolean, string]>([
    [
      'no answer in time',
      new GmailTimeoutError(30_000),
      'unreachable: timeout',
      "couldn't reach Gmail (no answer in 30 s)",
      true,
      "Can't reach Gmail (no answer in 30 s).",
    ],
    [
      'an answer that cannot be read',
      new GmailUnreadableAnswerError("Gmail's answer could not be read (200)"),
      'unreachable: unreadable',
      "couldn't reach Gmail (its answer could not be read)",
      true,
      "Can't reach Gmail (its answer could not be read).",
    ],
    [
      'a dropped connection',
      new TypeError('Load failed'),
      'unreachable: network',
      "couldn't reach Gmail",
      true,
      "Can't reach Gmail.",
    ],
    [
      'a bad request',
      new GmailHttpError('Gmail API error: 400 Bad Request', 400, null),
      'refused',
      'Gmail refused it (HTTP 400)',
      false,
      'Gmail refused the search (HTTP 400).',
    ],
    [
      'a busy Gmail',
      new GmailHttpError('Gmail API error: 503 ', 503, null),
      'refused',
      'Gmail refused it (HTTP 503)',
      true,
      'Gmail refused the search (HTTP 503).',
    ],
    [
      'a failing renewal',
      coreFailure('Refresh request failed: timed out', 'renewal_failing'),
      'renewal',
      'sign-in renewal is failing',
      true,
      "Can't reach Gmail: sign-in renewal is failing.",
    ],
    [
      'a renewed token refused too',
      new GmailSignInRefusedError('Gmail API error: 401 Unauthorized', 401, null),
      'signInRefused',
      "Gmail is refusing this account's sign-in",
      true,
      "Gmail is refusing this account's sign-in. If it goes on, sign in again with Add account.",
    ],
    [
      'anything else',
      coreFailure('Not authenticated', 'signed_out'),
      'other',
      'Not authenticated',
      false,
      'Search failed: Not authenticated.',
    ],
  ])('%s', (_what, reason, kind, words, trouble, sentence) => {
    const failure = gmailFailure(reason);
    expect(failure.words).toBe(words);
    // A send that timed out or got an unreadable answer may have gone out: the cause says so.
    expect(failure.kind === 'unreachable' ? `unreachable: ${failure.cause}` : failure.kind).toBe(
      kind,
    );
    expect(isGmailTrouble(failure)).toBe(trouble);
    expect(failureSentence(reason, texts)).toBe(sentence);
  });

  it.each([
    [500, '500 ms'],
    [30_000, '30 s'],
    [120_000, '2 min'],
  ])('says a limit of %i ms as %s', (ms, text) => {
    expect(gmailFailure(new GmailTimeoutError(ms)).words).toBe(
      `couldn't reach Gmail (no answer in ${text})`,
    );
  });
});
