import { getAccessToken, renewAccessToken } from '../../shell/accounts';
import { origin, testMailLimits } from '../../shell/bridge';
import { GmailClient, gmailLimits, type GmailLimits } from './client';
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

// A client for one account whose every request first asks the core for a current access token,
// and for a renewed one when Gmail refuses it; the page never holds or refreshes one itself.
export function accountGmailClient(accountId: string): GmailClient {
  const token = {
    current: () => getAccessToken(accountId),
    renew: (refused: string) => renewAccessToken(accountId, refused),
  };
  return new GmailClient(token, pageEndpoints(), pageLimits());
}
