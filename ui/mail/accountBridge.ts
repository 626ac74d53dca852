// The page's wrappers of the core's account, token and reminder commands. Each passes the core's
// answer, or its failure message (a string), on unchanged.
import { createPkcePair } from '../frame/pkce';
import { invoke } from '../shell/bridge';

// One signed-in account as the core stores it.
export interface AccountEntry {
  id: string;
  provider: string;
  email: string;
  name: string;
  picture: string;
}

// Sends the browser to Google's consent page; the outcome arrives later as `auth-complete`.
export async function startSignIn(): Promise<void> {
  const { codeVerifier, codeChallenge } = await createPkcePair();
  await invoke<null>('start_auth_flow', { codeVerifier, codeChallenge });
}

export function getActiveAccount(): Promise<AccountEntry | null> {
  return invoke<AccountEntry | null>('get_active_account');
}

export function listAccounts(): Promise<AccountEntry[]> {
  return invoke<AccountEntry[]>('list_accounts');
}

// The core removes the account and its tokens and picks the next active account, if any.
export async function logoutAccount(accountId: string): Promise<void> {
  await invoke<null>('logout', { accountId });
}

export async function switchAccount(accountId: string): Promise<void> {
  await invoke<null>('switch_account', { accountId });
}

// A current bearer token; callers ask again before every use and keep nothing.
export function getAccessToken(accountId: string): Promise<string> {
  return invoke<string>('get_access_token', { accountId });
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
  await invoke<null>('set_reminder', {
    accountId,
    threadId,
    wakeAtMs: Math.round(wakeAtMs),
    subject,
  });
}

// Every call starts one more checker in the core, so the mailbox calls it once per account e-mail.
export async function startReminderChecker(): Promise<void> {
  await invoke<null>('start_reminder_checker');
}

// True only for the token failures that mean the account must sign in again. Everything else
// (no network, a server error, a keyring hiccup) passes, and signing out would needlessly delete
// the refresh token.
export function isAuthorisationGone(reason: unknown): boolean {
  const message =
    typeof reason === 'string' ? reason : reason instanceof Error ? reason.message : '';
  if (message === 'Not authenticated' || message === 'No refresh token available') return true;
  return message.startsWith('Token refresh failed: ') && message.includes('invalid_grant');
}
