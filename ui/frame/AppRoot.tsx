// The page's root: nothing until the core names the active account, then the sign-in screen or
// that account's frame.
import { useEffect, useLayoutEffect, useState, type CSSProperties } from 'react';
import { useStore } from 'zustand';
import { MailApp } from './MailApp';
import { SignInScreen } from './SignInScreen';
import { createSessionStore, subscribeAuthComplete, type SessionStore } from './session';
import { paintStoredTheme } from './settings';

const centredStyle: CSSProperties = {
  height: '100%',
  display: 'flex',
  flexDirection: 'column',
  alignItems: 'center',
  justifyContent: 'center',
  gap: 16,
};

const noticeStyle: CSSProperties = {
  position: 'fixed',
  top: 12,
  left: '50%',
  transform: 'translateX(-50%)',
  zIndex: 70,
  display: 'flex',
  alignItems: 'center',
  gap: 12,
  padding: '8px 12px',
  borderRadius: 8,
  border: '1px solid var(--border)',
  background: 'var(--bg-subtle)',
  color: 'var(--danger)',
  boxShadow: '0 8px 24px rgba(0, 0, 0, 0.28)',
};

const plainButtonStyle: CSSProperties = {
  border: '1px solid var(--border)',
  background: 'transparent',
  color: 'var(--text)',
  borderRadius: 6,
  padding: '6px 16px',
  fontSize: 13,
  fontFamily: 'inherit',
  cursor: 'pointer',
};

function Notice({ store }: { store: SessionStore }) {
  const notice = useStore(store, (state) => state.notice);
  if (notice === null) return null;
  return (
    <div role="alert" style={noticeStyle}>
      <span>{notice}</span>
      <button type="button" style={plainButtonStyle} onClick={store.flows.dismissNotice}>
        Dismiss
      </button>
    </div>
  );
}

function Screen({ store }: { store: SessionStore }) {
  const active = useStore(store, (state) => state.active);
  const accounts = useStore(store, (state) => state.accounts);
  const startFailure = useStore(store, (state) => state.startFailure);
  const { flows } = store;

  if (active === undefined) {
    if (startFailure === null) return null;
    return (
      <div role="alert" style={centredStyle}>
        <p style={{ color: 'var(--danger)' }}>{startFailure}</p>
        <button type="button" style={plainButtonStyle} onClick={() => void flows.start()}>
          Retry
        </button>
      </div>
    );
  }
  if (active === null) return <SignInScreen onLogin={() => void flows.signIn()} />;
  return (
    <MailApp
      key={active.id}
      account={active}
      accounts={accounts}
      onSwitchAccount={(accountId) => void flows.switchTo(accountId)}
      onAddAccount={() => void flows.signIn()}
      onLogout={() => void flows.signOut(active.id)}
    />
  );
}

export function AppRoot() {
  const [store] = useState(createSessionStore);

  // Painted before the browser shows the first account screen, so it never flashes dark.
  useLayoutEffect(() => paintStoredTheme(), []);

  useEffect(() => {
    void store.flows.start();
    return subscribeAuthComplete(store.flows);
  }, [store]);

  return (
    <>
      <Screen store={store} />
      <Notice store={store} />
    </>
  );
}
