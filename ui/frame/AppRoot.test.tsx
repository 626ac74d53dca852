import { coreFailure } from '../test/coreFailure';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { MailAppProps } from './MailApp';
import { AppRoot } from './AppRoot';
import {
  createSessionStore,
  revokedSignInText,
  signedOutElsewhereText,
  startWaitNoticeMs,
} from './session';
import { call } from '../shell/commands';
import { settingsKey } from './settings';
import { account, commandsCalled, fake } from '../test/fake';

vi.mock('../mail/mailbox/useMailbox', () => import('../test/mailbox'));

// Every props object the frame was rendered with, to reach a discarded frame's callbacks.
const frames = vi.hoisted(() => [] as MailAppProps[]);
vi.mock('./MailApp', async (importOriginal) => {
  const real = await importOriginal<typeof import('./MailApp')>();
  return {
    MailApp: (props: MailAppProps) => {
      frames.push(props);
      return <real.MailApp {...props} />;
    },
  };
});

const a = account('a', 'Ann Lee');
const b = account('b', 'Bob Day');
const c = account('c', 'Cy Roe');

function frame() {
  return screen.getByRole('main', { name: 'Mail' });
}

async function shownFrame(entry: { email: string }) {
  await screen.findByRole('button', { name: `Account ${entry.email}` });
  return frame().dataset.mount;
}

async function openSwitcher() {
  await userEvent.click(screen.getByRole('button', { name: /^Account / }));
}

async function signOut() {
  await openSwitcher();
  await userEvent.click(screen.getByRole('menuitem', { name: 'Sign out' }));
  const dialog = screen.getByRole('dialog', { name: 'Sign out?' });
  await userEvent.click(within(dialog).getByRole('button', { name: 'Sign out' }));
}

async function switchTo(entry: { email: string }) {
  await openSwitcher();
  await userEvent.click(screen.getByRole('menuitem', { name: new RegExp(entry.email) }));
}

async function boot(options: Parameters<ReturnType<typeof fake>['reset']>[0]) {
  fake().reset(options);
  const view = render(<AppRoot />);
  await waitFor(() => expect(fake().listenerCount('auth-complete')).toBe(1));
  await waitFor(() => expect(view.container).not.toBeEmptyDOMElement());
  return view;
}

// The account commands since the mark; the frame's own loads (token, chats, the agent's setup) and
// the chat view's event listener are left out.
const frameCommands = new Set([
  'get_access_token',
  'get_agent_config',
  'list_chat',
  'list_message',
  'plugin:event|listen',
  'plugin:event|unlisten',
]);
function callsSince(mark: number) {
  return fake()
    .calls.slice(mark)
    .map((call) => call.cmd)
    .filter((cmd) => !frameCommands.has(cmd));
}

describe('AppRoot start', () => {
  it('shows nothing until the core answers, then the sign-in screen', async () => {
    fake().reset();
    const held = fake().hold('get_active_account');
    const view = render(<AppRoot />);
    await held.reached;
    expect(view.container).toBeEmptyDOMElement();
    held.release();
    expect(await screen.findByRole('button', { name: 'Connect Gmail' })).toBeVisible();
    expect(
      screen.getByText('Keyboard-first email. Connect your Gmail to get started.'),
    ).toBeVisible();
    expect(commandsCalled({ withEvents: true })).toStrictEqual([
      'get_active_account',
      'list_accounts',
      'plugin:event|listen',
    ]);
  });

  it('takes a session the entry started before the first render without starting it again', async () => {
    fake().reset();
    const held = fake().hold('get_active_account');
    const session = createSessionStore();
    void session.flows.start();
    await held.reached;
    render(<AppRoot started={session} />);
    held.release();
    expect(await screen.findByRole('button', { name: 'Connect Gmail' })).toBeVisible();
    expect(commandsCalled({ withEvents: true })).toStrictEqual([
      'get_active_account',
      'list_accounts',
      'plugin:event|listen',
    ]);
  });

  it('paints the stored theme before the core has answered', async () => {
    localStorage.setItem(settingsKey, '{"theme":"light"}');
    fake().reset();
    const held = fake().hold('get_active_account');
    render(<AppRoot />);
    await held.reached;
    expect(document.documentElement.style.getPropertyValue('--bg')).toBe('#f7f7f4');
    held.release();
  });

  it('shows the active account frame with the account list', async () => {
    await boot({ accounts: [a, b], activeId: 'b' });
    await shownFrame(b);
    await openSwitcher();
    expect(screen.getByRole('menuitem', { name: new RegExp(a.email) })).toBeVisible();
  });

  it('shows a failed start with a Retry that starts again', async () => {
    fake().reset();
    fake().fail('get_active_account', 'The keyring is locked', { once: true });
    render(<AppRoot />);
    expect(await screen.findByText('The keyring is locked')).toBeVisible();
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByRole('button', { name: 'Connect Gmail' })).toBeVisible();
  });

  it('says that the keyring is locked, with a Retry, rather than inviting a sign-in', async () => {
    fake().reset({ accounts: [a], activeId: 'a' });
    fake().fail('get_active_account', 'The credential store is locked', { once: true });
    render(<AppRoot />);
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveTextContent('Your keyring is locked or unavailable');
    expect(screen.queryByRole('button', { name: 'Connect Gmail' })).toBeNull();
    await userEvent.click(within(alert).getByRole('button', { name: 'Retry' }));
    await shownFrame(a);
  });

  it('says that it waits for the keyring while the core is slow to answer', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      fake().reset();
      const held = fake().hold('get_active_account');
      const view = render(<AppRoot />);
      await held.reached;
      await act(async () => vi.advanceTimersByTime(startWaitNoticeMs - 100));
      expect(view.container).toBeEmptyDOMElement();
      await act(async () => vi.advanceTimersByTime(200));
      expect(screen.getByRole('status')).toHaveTextContent('Waiting for the keyring…');
      held.release();
      expect(await screen.findByRole('button', { name: 'Connect Gmail' })).toBeVisible();
      expect(screen.queryByText('Waiting for the keyring…')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('unlistens when unmounted before the core registered the listener', async () => {
    fake().reset();
    const held = fake().hold('plugin:event|listen');
    const view = render(<AppRoot />);
    await held.reached;
    view.unmount();
    held.release();
    await waitFor(() =>
      expect(commandsCalled({ withEvents: true })).toContain('plugin:event|unlisten'),
    );
    expect(fake().listenerCount('auth-complete')).toBe(0);
  });
});

describe('AppRoot sign-out', () => {
  it.each([
    ['one of two accounts', [a, b], b],
    ['the only account', [a], null],
  ])(
    'of %s calls logout, list_accounts, get_active_account in turn',
    async (_what, accounts, next) => {
      await boot({ accounts, activeId: 'a' });
      await shownFrame(a);
      const mark = fake().calls.length;
      await signOut();
      if (next) await shownFrame(next);
      else await screen.findByRole('button', { name: 'Connect Gmail' });
      expect(callsSince(mark)).toStrictEqual(['logout', 'list_accounts', 'get_active_account']);
    },
  );

  it('follows the core even when the account list fails', async () => {
    await boot({ accounts: [a, b], activeId: 'a' });
    await shownFrame(a);
    fake().fail('list_accounts', 'store unreadable');
    await signOut();
    await shownFrame(b);
  });

  it('keeps the account and shows why when the core refuses', async () => {
    await boot({ accounts: [a, b], activeId: 'a' });
    const mount = await shownFrame(a);
    fake().fail('logout', 'Could not delete the token');
    const mark = fake().calls.length;
    await signOut();
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not delete the token');
    expect(frame().dataset.mount).toBe(mount);
    expect(callsSince(mark)).toStrictEqual(['logout']);
  });

  it.each([
    ['the only account', [a], 'screen'],
    ['one of two accounts', [a, b], 'notice'],
  ])(
    'of %s after Google refused its grant says which account and how to restore it',
    async (_what, accounts, where) => {
      await boot({ accounts, activeId: 'a' });
      await shownFrame(a);
      const refused = coreFailure(
        'Token refresh failed: {"error":"invalid_grant"}',
        'grant_revoked',
      );
      act(() => frames.at(-1)!.onLogout(refused));
      const said = revokedSignInText(a.email);
      if (where === 'screen') {
        await screen.findByRole('button', { name: 'Connect Gmail' });
        expect(screen.getByRole('status')).toHaveTextContent(said);
      } else {
        await shownFrame(b);
        expect(screen.getByRole('alert')).toHaveTextContent(said);
      }
    },
  );

  // Two copies on two data folders share the keyring's account list: the other one's sign-out
  // leaves this one's Gmail calls without a sign-in, and the list without the account.
  it.each([
    ['another window signed it out', true, signedOutElsewhereText(a.email)],
    ['the account is still listed', false, null],
  ])('a call that finds no sign-in when %s', async (_when, elsewhere, said) => {
    await boot({ accounts: [a], activeId: 'a' });
    await shownFrame(a);
    if (elsewhere) await act(() => call('logout', { accountId: 'a' }));
    act(() => frames.at(-1)!.onLogout(coreFailure('Not authenticated', 'signed_out')));
    await screen.findByRole('button', { name: 'Connect Gmail' });
    if (said === null) expect(screen.queryByRole('status')).toBeNull();
    else expect(screen.getByRole('status')).toHaveTextContent(said);
  });

  it('shows no reason on the sign-in screen after a sign-out the user chose or a sign-in', async () => {
    await boot({ accounts: [a], activeId: 'a' });
    await shownFrame(a);
    act(() =>
      frames
        .at(-1)!
        .onLogout(coreFailure('Token refresh failed: {"error":"invalid_grant"}', 'grant_revoked')),
    );
    await screen.findByText(revokedSignInText(a.email));
    fake().addAccount(b);
    act(() => fake().emit('auth-complete', b));
    await shownFrame(b);
    await signOut();
    await screen.findByRole('button', { name: 'Connect Gmail' });
    expect(screen.queryByRole('status')).toBeNull();
  });

  it("ignores a discarded frame's sign-out", async () => {
    await boot({ accounts: [a, b], activeId: 'a' });
    await shownFrame(a);
    const framesOfA = frames.filter((props) => props.account.id === 'a');
    await switchTo(b);
    await shownFrame(b);
    const mark = fake().calls.length;
    act(() => framesOfA.at(-1)!.onLogout());
    await act(async () => {});
    expect(callsSince(mark)).toStrictEqual([]);
    expect(
      fake()
        .state()
        .accounts.map((entry) => entry.id),
    ).toStrictEqual(['a', 'b']);
  });

  it("lets a newer sign-in win over a sign-out's late answer", async () => {
    await boot({ accounts: [a, b], activeId: 'a' });
    await shownFrame(a);
    const late = fake().hold('get_active_account');
    await signOut();
    await late.reached;
    fake().addAccount(c);
    act(() => fake().emit('auth-complete', c));
    await shownFrame(c);
    late.release();
    await act(async () => {});
    expect(screen.getByRole('button', { name: `Account ${c.email}` })).toBeVisible();
    expect(screen.queryByRole('button', { name: `Account ${b.email}` })).toBeNull();
  });
});

describe('AppRoot switch', () => {
  it('keeps the frame and shows why when the core refuses the switch', async () => {
    await boot({ accounts: [a, b], activeId: 'a' });
    const mount = await shownFrame(a);
    fake().fail('switch_account', 'Account not found');
    const mark = fake().calls.length;
    await switchTo(b);
    expect(await screen.findByRole('alert')).toHaveTextContent('Account not found');
    expect(frame().dataset.mount).toBe(mount);
    expect(callsSince(mark)).toStrictEqual(['switch_account']);
  });
});

describe('AppRoot auth-complete', () => {
  it('does nothing for a failed sign-in', async () => {
    await boot({});
    await screen.findByRole('button', { name: 'Connect Gmail' });
    const mark = fake().calls.length;
    act(() => fake().emit('auth-complete', null));
    await act(async () => {});
    expect(callsSince(mark)).toStrictEqual([]);
    expect(screen.getByRole('button', { name: 'Connect Gmail' })).toBeVisible();
  });

  it('keeps the frame for the same account and rebuilds it for a new one', async () => {
    await boot({ accounts: [a], activeId: 'a' });
    const first = await shownFrame(a);
    const renamed = { ...a, name: 'Ann Lee-Roe' };
    fake().addAccount(renamed);
    act(() => fake().emit('auth-complete', renamed));
    await screen.findByText('Ann Lee-Roe');
    expect(frame().dataset.mount).toBe(first);
    fake().addAccount(b);
    act(() => fake().emit('auth-complete', b));
    const second = await shownFrame(b);
    expect(second).not.toBe(first);
    await openSwitcher();
    expect(screen.getByRole('menuitem', { name: new RegExp(a.email) })).toBeVisible();
  });

  it('shows what the core says, not what the event claims', async () => {
    await boot({ accounts: [a], activeId: 'a' });
    const mount = await shownFrame(a);
    const forged = account('evil', 'Mallory');
    act(() => fake().emit('auth-complete', forged));
    await waitFor(() =>
      expect(commandsCalled().filter((cmd) => cmd === 'get_active_account')).toHaveLength(2),
    );
    await act(async () => {});
    expect(screen.queryByText(forged.email)).toBeNull();
    expect(frame().dataset.mount).toBe(mount);
  });

  it('starts a sign-in with a PKCE pair from the sign-in screen', async () => {
    await boot({});
    await userEvent.click(await screen.findByRole('button', { name: 'Connect Gmail' }));
    await waitFor(() => expect(commandsCalled()).toContain('start_auth_flow'));
    const start = fake().calls.find((call) => call.cmd === 'start_auth_flow')!;
    expect(start.args?.codeVerifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(screen.getByRole('button', { name: 'Connect Gmail' })).toBeEnabled();
  });
});
