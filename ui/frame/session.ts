// Which account fills the window, and the account-level flows that change it: start, sign in,
// sign out, switch, and the core's `auth-complete` event.
import { createStore, type StoreApi } from 'zustand/vanilla';
import {
  getActiveAccount,
  isCredentialStoreFailure,
  isGrantRevoked,
  listAccounts,
  logoutAccount,
  startSignIn,
  switchAccount,
  type AccountEntry,
} from '../shell/accounts';
import { errorKindOf, messageOf } from '../shell/bridge';
import { subscribe } from '../shell/events';

export interface SessionState {
  // undefined until the core has answered: the window shows nothing.
  active: AccountEntry | null | undefined;
  accounts: AccountEntry[];
  // The start could not learn the active account (the core's message, and whether its keyring is
  // what failed); the window offers a retry.
  startFailure: { message: string; keyring: boolean } | null;
  // A failed account action, shown over whatever is on screen.
  notice: string | null;
  // The start has waited long enough on the core that the window says so.
  waiting: boolean;
  // Why the last account was signed out, for the sign-in screen; null when the user chose to.
  signedOutReason: string | null;
}

// How long the start may take before the window says that it waits for the keyring.
export const startWaitNoticeMs = 1_500;

// What the window says when Google no longer accepts an account's refresh token.
export function revokedSignInText(email: string): string {
  return `Google no longer accepts the sign-in of ${email}. Sign in again to restore it.`;
}

// What the window says when another copy of the program signed the account out.
export function signedOutElsewhereText(email: string): string {
  return `${email} was signed out in another window. Sign in again to use it here.`;
}

export interface SessionFlows {
  start(): Promise<void>;
  signIn(): Promise<void>;
  // `reason`: the token failure that ended the account's authorisation, when that was the cause.
  signOut(accountId: string, reason?: unknown): Promise<void>;
  switchTo(accountId: string): Promise<void>;
  handleAuthComplete(payload: AccountEntry | null): Promise<void>;
  dismissNotice(): void;
}

export type SessionStore = StoreApi<SessionState> & { flows: SessionFlows };

export function createSessionStore(): SessionStore {
  const store = createStore<SessionState>(() => ({
    active: undefined,
    accounts: [],
    startFailure: null,
    notice: null,
    waiting: false,
    signedOutReason: null,
  }));

  // Answers can arrive out of order (a sign-out's late read after a newer sign-in): only the answer
  // to the latest request of each kind is applied.
  let activeRequest = 0;
  let listRequest = 0;

  async function readActive(): Promise<void> {
    const request = ++activeRequest;
    const active = await getActiveAccount();
    if (request === activeRequest)
      store.setState(
        active === null
          ? { active, startFailure: null }
          : { active, startFailure: null, signedOutReason: null },
      );
  }

  async function readList(): Promise<void> {
    const request = ++listRequest;
    const accounts = await listAccounts();
    if (request === listRequest) store.setState({ accounts });
  }

  // The list only feeds the account switcher: its failure is logged and changes nothing else.
  function readListLogged(): Promise<void> {
    return readList().catch((reason: unknown) => console.error('list_accounts:', reason));
  }

  // The core found no sign-in for an account this window shows, and the shared account list no
  // longer holds it: another copy (another data folder, the same keyring) signed it out.
  async function signedOutElsewhere(accountId: string, reason: unknown): Promise<boolean> {
    if (errorKindOf(reason) !== 'signed_out') return false;
    try {
      return !(await listAccounts()).some((entry) => entry.id === accountId);
    } catch {
      return false;
    }
  }

  function showNotice(what: string, reason: unknown): void {
    console.error(`${what}:`, reason);
    store.setState({ notice: messageOf(reason) });
  }

  const flows: SessionFlows = {
    // Only the core's keyring is read here, so a start that takes long waits for the keyring.
    async start() {
      store.setState({ startFailure: null });
      const waitNotice = setTimeout(() => store.setState({ waiting: true }), startWaitNoticeMs);
      const active = readActive();
      const list = readListLogged();
      try {
        await active;
      } catch (reason) {
        console.error('get_active_account:', reason);
        if (store.getState().active === undefined)
          store.setState({
            startFailure: { message: messageOf(reason), keyring: isCredentialStoreFailure(reason) },
          });
        else store.setState({ notice: messageOf(reason) });
      } finally {
        clearTimeout(waitNotice);
        store.setState({ waiting: false });
      }
      await list;
    },

    async signIn() {
      try {
        await startSignIn();
      } catch (reason) {
        showNotice('start_auth_flow', reason);
      }
    },

    // Bound to one frame's account: a discarded frame's late call for an account that is no
    // longer shown does nothing.
    async signOut(accountId, reason) {
      const account = store.getState().active;
      if (account?.id !== accountId) return;
      const why = isGrantRevoked(reason)
        ? revokedSignInText(account.email)
        : (await signedOutElsewhere(accountId, reason))
          ? signedOutElsewhereText(account.email)
          : null;
      try {
        await logoutAccount(accountId);
      } catch (reason) {
        showNotice('logout', reason);
        return;
      }
      // The account is gone in the core: whatever the list does, the window must follow the core.
      await readListLogged();
      try {
        await readActive();
      } catch (reason) {
        showNotice('get_active_account', reason);
        return;
      }
      if (store.getState().active === null) store.setState({ signedOutReason: why });
      else if (why !== null) store.setState({ notice: why });
    },

    async switchTo(accountId) {
      try {
        await switchAccount(accountId);
        await readActive();
      } catch (reason) {
        showNotice('switch_account', reason);
      }
    },

    // Anyone could emit the event, so its payload only says "something changed": what is shown is
    // what the core answers. A null payload (a failed sign-in) changes nothing.
    async handleAuthComplete(payload) {
      if (payload === null || payload === undefined) return;
      const active = readActive();
      const list = readListLogged();
      try {
        await active;
      } catch (reason) {
        showNotice('get_active_account', reason);
      }
      await list;
    },

    dismissNotice() {
      store.setState({ notice: null });
    },
  };

  return Object.assign(store, { flows });
}

// Follows `auth-complete` until the returned cleanup runs.
export function subscribeAuthComplete(flows: SessionFlows): () => void {
  return subscribe('auth-complete', (payload) => void flows.handleAuthComplete(payload));
}
