import { describe, expect, it } from 'vitest';
import { coreFailure } from '../test/coreFailure';
import { commandsCalled, fake } from '../test/fake';
import {
  getAccessToken,
  isAuthorisationGone,
  isCredentialStoreFailure,
  isGrantRevoked,
  logoutAccount,
  setReminder,
  startSignIn,
  switchAccount,
} from './accounts';

// The page decides by the kind the core gave a failure, never by its words (the core's tests pin
// which failures get which kind): the words alone, as a string or a plain Error, decide nothing.
describe('what a failure means', () => {
  const revoked = 'Token refresh failed: 400 {"error":"invalid_grant"}';
  it.each([
    ['signed out', coreFailure('Not authenticated', 'signed_out'), true, false, false],
    [
      'no refresh token',
      coreFailure('No refresh token available', 'signed_out'),
      true,
      false,
      false,
    ],
    ['a revoked grant', coreFailure(revoked, 'grant_revoked'), true, true, false],
    [
      'a locked keyring',
      coreFailure('The credential store is locked', 'keyring_unavailable'),
      false,
      false,
      true,
    ],
    [
      'a failing renewal',
      coreFailure('Token refresh failed: 500', 'renewal_failing'),
      false,
      false,
      false,
    ],
    ['a failure without a kind', coreFailure('Not authenticated'), false, false, false],
    ['the words as a string', revoked, false, false, false],
    ['the words as an Error', new Error('The credential store is locked'), false, false, false],
  ])('%s', (_what, reason, gone, grant, keyring) => {
    expect([
      isAuthorisationGone(reason),
      isGrantRevoked(reason),
      isCredentialStoreFailure(reason),
    ]).toStrictEqual([gone, grant, keyring]);
  });
});

describe('account wrappers', () => {
  it("rejects with the core's message and kind", async () => {
    fake().fail('get_access_token', 'Token refresh failed: 500');
    await expect(getAccessToken('a')).rejects.toMatchObject({
      name: 'BridgeError',
      message: 'Token refresh failed: 500',
      kind: 'renewal_failing',
    });
  });

  it('passes the core answer of a refused switch on', async () => {
    await expect(switchAccount('nobody')).rejects.toMatchObject({
      message: 'Account not found',
      kind: null,
    });
  });

  it('sends the argument keys the core reads', async () => {
    fake().reset({ accounts: [{ id: 'a', provider: 'google', email: '', name: '', picture: '' }] });
    await logoutAccount('a');
    await startSignIn();
    const [logout, start] = fake().calls;
    expect(logout.args).toStrictEqual({ accountId: 'a' });
    expect(Object.keys(start.args ?? {})).toStrictEqual(['codeVerifier', 'codeChallenge']);
  });

  it('rounds the wake time to whole milliseconds', async () => {
    await setReminder('a', 't', 1700000000000.6, 'Hi');
    expect(fake().calls[0].args).toStrictEqual({
      accountId: 'a',
      threadId: 't',
      wakeAtMs: 1700000000001,
      subject: 'Hi',
    });
  });

  it.each([NaN, Infinity, -1])('refuses the wake time %s before asking the core', async (wake) => {
    await expect(setReminder('a', 't', wake, 'Hi')).rejects.toEqual(expect.any(String));
    expect(commandsCalled()).toStrictEqual([]);
  });
});
