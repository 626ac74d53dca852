import { describe, expect, it } from 'vitest';
import { commandsCalled, fake } from '../test/fake';
import {
  getAccessToken,
  isAuthorisationGone,
  isCredentialStoreFailure,
  logoutAccount,
  setReminder,
  startSignIn,
  switchAccount,
} from './accounts';

describe('isAuthorisationGone', () => {
  it.each([
    ['Not authenticated', true],
    ['No refresh token available', true],
    ['Token refresh failed: 400 {"error":"invalid_grant"}', true],
    ['Token refresh failed: 500', false],
    ['Token refresh failed: 401 {"error":"invalid_client"}', false],
    ['Refresh request failed: invalid_grant', false],
    ['Refresh request failed: Could not resolve host', false],
    ['Failed to parse refresh response: invalid_grant', false],
    ['The keyring is locked', false],
    ['The credential store is locked', false],
    ['not authenticated', false],
  ])('%s → %s', (reason, want) => expect(isAuthorisationGone(reason)).toBe(want));
});

describe('isCredentialStoreFailure', () => {
  it.each([
    ['The credential store is locked', true],
    ['The credential store is unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY', true],
    ['The credential store did not answer within 10 seconds', true],
    [new Error('The credential store is locked'), true],
    ['Not authenticated', false],
    ['Token refresh failed: 400 {"error":"invalid_grant"}', false],
    ['Refresh request failed: The credential store is locked', false],
  ])('%s → %s', (reason, want) => expect(isCredentialStoreFailure(reason)).toBe(want));
});

describe('account wrappers', () => {
  it('rejects with the core message as a plain string', async () => {
    fake().fail('get_access_token', 'Token refresh failed: 500');
    await expect(getAccessToken('a')).rejects.toBe('Token refresh failed: 500');
  });

  it('passes the core answer of a refused switch on', async () => {
    await expect(switchAccount('nobody')).rejects.toBe('Account not found');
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
