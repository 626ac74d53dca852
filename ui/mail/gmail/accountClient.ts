import { invoke } from '../../shell/bridge';
import { GmailClient } from './client';

// A client for one account whose every request first asks the core for a current access token;
// the page never holds or refreshes one itself.
export function accountGmailClient(accountId: string): GmailClient {
  return new GmailClient(() => invoke<string>('get_access_token', { accountId }));
}
