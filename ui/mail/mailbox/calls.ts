// Every Gmail call of the mailbox goes through `guarded`. Only a token the core can no longer give
// signs the account out, and only once; a keyring that cannot be read is shown until a token comes
// again; Gmail's answer or its trouble is told to the poll (polling.ts). The failure travels on
// either way.
import { isAuthorisationGone, isCredentialStoreFailure } from '../../shell/accounts';
import type { GmailClient } from '../gmail/client';
import { gmailFailure, isGmailTrouble, type GmailFailure } from '../gmail/failure';
import type { MailboxCore } from './core';

// What hears how Gmail answers.
export interface GmailHealth {
  answered(): void;
  failing(failure: GmailFailure): void;
}

export interface GmailCalls {
  guarded<T>(work: (client: GmailClient) => Promise<T>): Promise<T>;
  // One client method, called through `guarded`.
  call<A extends unknown[], R>(
    pick: (client: GmailClient) => (...args: A) => Promise<R>,
  ): (...args: A) => Promise<R>;
  // The account was signed out for a token it can no longer get.
  loggedOut(): boolean;
}

export function createGmailCalls(core: MailboxCore, health: GmailHealth): GmailCalls {
  let loggedOut = false;
  const guarded = async <T>(work: (client: GmailClient) => Promise<T>): Promise<T> => {
    try {
      const result = await work(core.deps.createClient());
      core.set({ keyringUnavailable: false });
      health.answered();
      return result;
    } catch (reason) {
      if (isCredentialStoreFailure(reason)) core.set({ keyringUnavailable: true });
      if (isAuthorisationGone(reason) && !loggedOut && !core.disposed) {
        loggedOut = true;
        core.deps.onLogout(reason);
      }
      const failure = gmailFailure(reason);
      if (isGmailTrouble(failure)) health.failing(failure);
      throw reason;
    }
  };
  return {
    guarded,
    call:
      (pick) =>
      (...args) =>
        guarded((client) => pick(client).apply(client, args)),
    loggedOut: () => loggedOut,
  };
}

// Work nobody waits for: its failure is logged.
export const background = (what: string, work: Promise<unknown>) =>
  work.then(
    () => {},
    (reason: unknown) => console.error(`[mailbox] ${what}:`, reason),
  );
