import { getAccessToken, renewAccessToken } from '../../shell/accounts';
import { origin, testMailLimits } from '../../shell/bridge';
import { GmailClient, gmailLimits, type GmailLimits, type RenewableToken } from './client';
import { endpointsFor, type GmailEndpoints } from './endpoints';

// The origins come from the core, which injects them before the page's scripts run: the build
// settings in a release build (fixed, so a bearer token can only go to Google), a fake's loopback
// origin in a test-hook build. Nothing the page or a mail does can change them.
export function pageEndpoints(): GmailEndpoints {
  return endpointsFor({ gmailApi: origin('gmailApi'), googleApi: origin('googleApi') });
}

// The request limits, as a test-hook build may have shortened them.
function pageLimits(): GmailLimits {
  const tested = testMailLimits();
  return {
    requestMs: tested.requestMs ?? gmailLimits.requestMs,
    transferMs: tested.transferMs ?? gmailLimits.transferMs,
  };
}

// Per account, the token Gmail refused though just renewed, and until when it is not renewed
// again: Google would only hand out another that Gmail refuses too. An answer Gmail accepted ends
// it, and so does a sign-in (a token of its own).
export const signInRefusedPauseMs = 60_000;
const refusedSignIns = new Map<string, { token: string; until: number }>();

// A client for one account. It asks the core for a current access token at its first request, and
// for a renewed one when Gmail refuses it; the page never refreshes one itself. A client serves
// one operation (a list and its batch, a search and its batch), whose requests share the token
// rather than each waiting on the core again; a token the core could not give is asked for anew.
export function accountGmailClient(accountId: string): GmailClient {
  let asked: Promise<string> | null = null;
  const keep = (answer: Promise<string>) => {
    asked = answer;
    answer.catch(() => {
      if (asked === answer) asked = null;
    });
    return answer;
  };
  const token: RenewableToken = {
    current: () => asked ?? keep(getAccessToken(accountId)),
    renew: (refused: string) => keep(renewAccessToken(accountId, refused)),
    renewalPaused: (current) => {
      const refused = refusedSignIns.get(accountId);
      return refused !== undefined && refused.token === current && Date.now() < refused.until;
    },
    refusedAgain: (refused) =>
      refusedSignIns.set(accountId, { token: refused, until: Date.now() + signInRefusedPauseMs }),
    accepted: () => refusedSignIns.delete(accountId),
  };
  return new GmailClient(token, pageEndpoints(), pageLimits());
}
