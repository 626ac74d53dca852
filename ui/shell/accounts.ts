// The page's wrappers of the core's account, token and reminder commands. Each passes the core's
// answer, or its failure (a BridgeError), on unchanged.
import { errorKindOf } from './bridge';
import { call, type AccountEntry } from './commands';
import { createPkcePair } from './pkce';

export type { AccountEntry };

// Sends the browser to Google's consent page; the outcome arrives later as `auth-complete`.
export async function startSignIn(): Promise<void> {
  const { codeVerifier, codeChallenge } = await createPkcePair();
  await call('start_auth_flow', { codeVerifier, codeChallenge });
}

export function getActiveAccount(): Promise<AccountEntry | null> {
  return call('get_active_account');
}

export function listAccounts(): Promise<AccountEntry[]> {
  return call('list_accounts');
}

// The core removes the account and its tokens and picks the next active account, if any.
export async function logoutAccount(accountId: string): Promise<void> {
  await call('logout', { accountId });
}

export async function switchAccount(accountId: string): Promise<void> {
  await call('switch_account', { accountId });
}

// A current bearer token; callers ask again before every use and keep nothing.
export function getAccessToken(accountId: string): Promise<string> {
  return call('get_access_token', { accountId });
}

// A renewed bearer token after Gmail refused `refused` (revoked, or expired early): the core
// refreshes once for all the requests it refused, whatever the token's stored expiry says.
export function renewAccessToken(accountId: string, refused: string): Promise<string> {
  return call('get_access_token', { accountId, refusedToken: refused });
}

// The core stores whole milliseconds; a wake time it cannot store is refused here, before the call.
export async function setReminder(
  accountId: string,
  threadId: string,
  wakeAtMs: number,
  subject: string,
): Promise<void> {
  if (!Number.isFinite(wakeAtMs) || wakeAtMs < 0) {
    throw `Invalid wake time: ${wakeAtMs}`;
  }
  await call('set_reminder', {
    accountId,
    threadId,
    wakeAtMs: Math.round(wakeAtMs),
    subject,
  });
}

// The core keeps one checker however often this is called.
export async function startReminderChecker(): Promise<void> {
  await call('start_reminder_checker');
}

export async function removeReminder(threadId: string): Promise<void> {
  await call('remove_reminder', { threadId });
}

// What the window says while the core's credential store (the desktop keyring) fails.
export const keyringTroubleText = 'Your keyring is locked or unavailable';

// A failure of the core's credential store (locked, unreachable, not answering in time): the
// account is fine, only the keyring cannot be read now.
export function isCredentialStoreFailure(reason: unknown): boolean {
  return errorKindOf(reason) === 'keyring_unavailable';
}

// Google refused the refresh token: the account's sign-in was revoked or has expired.
export function isGrantRevoked(reason: unknown): boolean {
  return errorKindOf(reason) === 'grant_revoked';
}

// True only for the token failures that mean the account must sign in again. Everything else
// (no network, a server error, a keyring hiccup) passes, and signing out would needlessly delete
// the refresh token.
export function isAuthorisationGone(reason: unknown): boolean {
  const kind = errorKindOf(reason);
  return kind === 'signed_out' || kind === 'grant_revoked';
}

// Renewing the access token failed for a passing reason: Google or the network, not the sign-in.
export function isRenewalFailing(reason: unknown): boolean {
  return errorKindOf(reason) === 'renewal_failing';
}
