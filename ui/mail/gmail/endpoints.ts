// Every Google address the mail client calls, in one place, built from the service origins (see
// pageEndpoints for where the page's come from).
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
