import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const core = vi.hoisted(() => ({
  getAccessToken: vi.fn<(accountId: string) => Promise<string>>(),
  renewAccessToken: vi.fn<(accountId: string, refused: string) => Promise<string>>(),
}));
vi.mock('../../shell/accounts', () => core);

import { accountGmailClient } from './accountClient';

// Gmail answering each request with the next status, and the bearer each request carried.
function gmail(...statuses: number[]) {
  const bearers: string[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (_url: string, init: RequestInit) => {
      bearers.push(new Headers(init.headers).get('Authorization') ?? '');
      const status = statuses.shift() ?? 200;
      return new Response(JSON.stringify({ threads: [] }), { status });
    }),
  );
  return bearers;
}

beforeEach(() => {
  core.getAccessToken.mockReset();
  core.renewAccessToken.mockReset();
});
afterEach(() => vi.unstubAllGlobals());

describe('the token of one account client', () => {
  it('is asked of the core once for all the requests of the client, and for each new client', async () => {
    core.getAccessToken.mockResolvedValueOnce('first').mockResolvedValueOnce('second');
    const bearers = gmail();
    const client = accountGmailClient('acc');
    await Promise.all([client.listThreads(), client.searchThreads('x')]);
    await client.listThreads();
    await accountGmailClient('acc').listThreads();
    expect(bearers).toEqual(['Bearer first', 'Bearer first', 'Bearer first', 'Bearer second']);
    expect(core.getAccessToken).toHaveBeenCalledTimes(2);
  });

  it('is renewed once Gmail refuses it, and the renewed one serves the requests after', async () => {
    core.getAccessToken.mockResolvedValue('old');
    core.renewAccessToken.mockResolvedValue('new');
    const bearers = gmail(401);
    const client = accountGmailClient('acc');
    await client.listThreads();
    await client.listThreads();
    expect(bearers).toEqual(['Bearer old', 'Bearer new', 'Bearer new']);
    expect(core.renewAccessToken).toHaveBeenCalledWith('acc', 'old');
  });

  it('is asked for again after the core could not give one', async () => {
    core.getAccessToken
      .mockRejectedValueOnce(new Error('The keyring is locked'))
      .mockResolvedValueOnce('later');
    const bearers = gmail();
    const client = accountGmailClient('acc');
    await expect(client.listThreads()).rejects.toThrow('The keyring is locked');
    await client.listThreads();
    expect(bearers).toEqual(['Bearer later']);
  });
});
