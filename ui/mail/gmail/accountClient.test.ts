import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const core = vi.hoisted(() => ({
  getAccessToken: vi.fn<(accountId: string) => Promise<string>>(),
  renewAccessToken: vi.fn<(accountId: string, refused: string) => Promise<string>>(),
}));
vi.mock('../../shell/accounts', () => core);

import { accountGmailClient, prefetchAccessToken } from './accountClient';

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

describe('a token asked for ahead of the frame', () => {
  it("serves the account's next client alone, which asks nothing more", async () => {
    core.getAccessToken
      .mockResolvedValueOnce('ahead')
      .mockResolvedValueOnce('other')
      .mockResolvedValueOnce('second');
    const bearers = gmail();
    await prefetchAccessToken('acc', 1000);
    await accountGmailClient('other').listThreads();
    await accountGmailClient('acc').listThreads();
    await accountGmailClient('acc').listThreads();
    expect(bearers).toEqual(['Bearer other', 'Bearer ahead', 'Bearer second']);
    expect(core.getAccessToken.mock.calls).toEqual([['acc'], ['other'], ['acc']]);
  });

  it('that failed is asked for again by the client', async () => {
    core.getAccessToken
      .mockRejectedValueOnce(new Error('The keyring is locked'))
      .mockResolvedValueOnce('later');
    const bearers = gmail();
    await prefetchAccessToken('acc', 1000);
    await accountGmailClient('acc').listThreads();
    expect(bearers).toEqual(['Bearer later']);
  });

  it('holds the frame no longer than its bound, and the client still takes it', async () => {
    vi.useFakeTimers();
    let answer: (token: string) => void = () => {};
    core.getAccessToken.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const bearers = gmail();
    let waited = false;
    void prefetchAccessToken('acc', 100).then(() => (waited = true));
    await vi.advanceTimersByTimeAsync(100);
    expect(waited).toBe(true);
    const listed = accountGmailClient('acc').listThreads();
    answer('late');
    vi.useRealTimers();
    await listed;
    expect(bearers).toEqual(['Bearer late']);
    expect(core.getAccessToken).toHaveBeenCalledTimes(1);
  });
});
