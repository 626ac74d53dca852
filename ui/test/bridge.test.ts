import { describe, expect, it } from 'vitest';
import { BridgeError, invoke, messageOf, messageOr } from '../shell/bridge';
import { listen } from '../shell/events';
import { fake } from './fake';

describe('bridge against the fake core', () => {
  it.each([
    [
      'logout',
      {},
      'invalid args `accountId` for command `logout`: command logout missing required key accountId',
    ],
    [
      'logout',
      { account_id: 'a' },
      'invalid args `accountId` for command `logout`: command logout missing required key accountId',
    ],
    [
      'switch_account',
      { accountId: 5 },
      'invalid args `accountId` for command `switch_account`: invalid type: integer `5`, expected a string',
    ],
    ['no_such_command', {}, 'Command no_such_command not found'],
    [
      'plugin:event|emit',
      { event: 'auth-complete', payload: null },
      'plugin:event|emit is not supported on this platform',
    ],
  ])('%s %j rejects with the core text', async (cmd, args, message) => {
    await expect(invoke(cmd, args)).rejects.toMatchObject({
      name: 'BridgeError',
      message,
      kind: null,
    });
  });

  it.each([
    ['a failure the core gives a kind', 'Not authenticated', {}, 'signed_out'],
    [
      'a kind given with the failure',
      'Locked',
      { kind: 'keyring_unavailable' as const },
      'keyring_unavailable',
    ],
  ])('rejects %s with its message and kind', async (_what, message, options, kind) => {
    fake().fail('get_access_token', message, options);
    const failure = invoke('get_access_token', { accountId: 'a' });
    await expect(failure).rejects.toBeInstanceOf(BridgeError);
    await expect(failure).rejects.toMatchObject({ message, kind });
    expect(messageOf(await failure.catch((reason: unknown) => reason))).toBe(message);
  });

  it('delivers events until unlistened', async () => {
    const seen: unknown[] = [];
    const stop = await listen('auth-complete', (payload) => seen.push(payload));
    fake().emit('auth-complete', { id: 'a' });
    stop();
    fake().emit('auth-complete', { id: 'b' });
    expect(seen).toStrictEqual([{ id: 'a' }]);
    await Promise.resolve();
    expect(fake().listenerCount('auth-complete')).toBe(0);
  });
});

describe('messageOr', () => {
  it.each([
    [
      'a string',
      'The update is signed with a different key',
      'The update is signed with a different key',
    ],
    ['an empty string', '', 'Update failed'],
    ['an Error', new Error('chunk failed to load'), 'chunk failed to load'],
    ['an Error without a message', new Error(''), 'Update failed'],
    ['an object', { code: 7 }, 'Update failed'],
    ['undefined', undefined, 'Update failed'],
  ])('%s', (_name, reason, text) => expect(messageOr(reason, 'Update failed')).toBe(text));
});
