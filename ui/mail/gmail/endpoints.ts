import { origin } from '../../shell/bridge';

// Every Google address the mail client calls, in one place. The origins come from the core, which
// injects them before the page's scripts run: the build settings in a release build (fixed, so a
// bearer token can only go to Google), a fake's loopback origin in a test-hook build.
export interface GmailEndpoints {
  gmailApiBase: string;
  batch: string;
  userInfo: string;
}

export interface GoogleOrigins {
  gmailApi: string;
  googleApi: string;
}

export function endpointsFor(origins: GoogleOrigins): GmailEndpoints {
  return {
    gmailApiBase: `${origins.gmailApi}/gmail/v1/users/me`,
    batch: `${origins.googleApi}/batch/gmail/v1`,
    userInfo: `${origins.googleApi}/oauth2/v3/userinfo`,
  };
}

export function pageEndpoints(): GmailEndpoints {
  return endpointsFor({ gmailApi: origin('gmailApi'), googleApi: origin('googleApi') });
}
