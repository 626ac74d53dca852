// The page's root: nothing until the core names the active account, then the sign-in screen or
// that account's frame.
import { useLayoutEffect, useState } from 'react';
import { useStore } from 'zustand';
import { keyringTroubleText } from '../shell/accounts';
import { MailApp } from './MailApp';
import { SignInScreen } from './SignInScreen';
import { createSessionStore, subscribeAuthComplete, type SessionStore } from './session';
import { paintStoredTheme } from './settingsStore';

function Notice({ store }: { store: SessionStore }) {
  const notice = useStore(store, (state) => state.notice);
  if (notice === null) return null;
  return (
    <div role="alert" className="session-notice">
      <span>{notice}</span>
      <button type="button" className="plain-button" onClick={store.flows.dismissNotice}>
        Dismiss
      </button>
    </div>
  );
}

function Screen({ store }: { store: SessionStore }) {
  const active = useStore(store, (state) => state.active);
  const accounts = useStore(store, (state) => state.accounts);
  const startFailure = useStore(store, (state) => state.startFailure);
  const waiting = useStore(store, (state) => state.waiting);
  const signedOutReason = useStore(store, (state) => state.signedOutReason);
  const { flows } = store;

  if (active === undefined) {
    if (startFailure === null) {
      if (!waiting) return null;
      return (
        <div role="status" className="centred-column">
          <p className="sign-in-tagline">Waiting for the keyring…</p>
        </div>
      );
    }
    const { message, keyring } = startFailure;
    return (
      <div role="alert" className="centred-column">
        <p className="danger-text">{keyring ? keyringTroubleText : message}</p>
        {keyring && <p className="sign-in-tagline">{message}</p>}
        <button type="button" className="plain-button" autoFocus onClick={() => void flows.start()}>
          Retry
        </button>
      </div>
    );
  }
  if (active === null)
    return <SignInScreen reason={signedOutReason} onLogin={() => void flows.signIn()} />;
  return (
    <MailApp
      key={active.id}
      account={active}
      accounts={accounts}
      onSwitchAccount={(accountId) => void flows.switchTo(accountId)}
      onAddAccount={() => void flows.signIn()}
      onLogout={(reason) => void flows.signOut(active.id, reason)}
    />
  );
}

// `started`: a session whose start the page's entry made before the first render, so that the
// core reads the keyring meanwhile.
export function AppRoot({ started }: { started?: SessionStore }) {
  const [store] = useState(() => started ?? createSessionStore());

  // Painted before the browser shows the first account screen, so it never flashes dark.
  useLayoutEffect(() => paintStoredTheme(), []);

  // In the first commit, not after the first paint: the active account is what the inbox's
  // first requests wait for.
  useLayoutEffect(() => {
    if (store !== started) void store.flows.start();
    return subscribeAuthComplete(store.flows);
  }, [store, started]);

  return (
    <>
      <Screen store={store} />
      <Notice store={store} />
    </>
  );
}
