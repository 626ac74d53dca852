// The signed-in frame of one account, as small as the root needs until the full main frame
// replaces it: who is signed in, the account actions and the settings view. The root mounts it
// keyed by the account id, so each account gets a fresh frame.
import { useCallback, useState, type CSSProperties } from 'react';
import type { AccountEntry } from '../mail/accountBridge';
import { ShortcutRail, listShortcutHints, settingsShortcutHints } from './Kbd';
import { SettingsNav } from './SettingsNav';
import { SettingsPage } from './SettingsPage';
import { useSettings, type SettingsSection } from './settings';

export interface MailAppProps {
  account: AccountEntry;
  accounts: AccountEntry[];
  onSwitchAccount: (accountId: string) => void;
  onAddAccount: () => void;
  onLogout: () => void;
}

// Tells one mount of the frame from the next (a new account must get a new frame).
let mounts = 0;

const actionStyle: CSSProperties = {
  border: '1px solid var(--border)',
  background: 'transparent',
  color: 'var(--text-secondary)',
  borderRadius: 6,
  padding: '4px 12px',
  fontSize: 13,
  fontFamily: 'inherit',
  cursor: 'pointer',
};

function AccountBar({
  account,
  accounts,
  onSwitchAccount,
  onAddAccount,
  onOpenSettings,
  onLogout,
}: Omit<MailAppProps, 'onLogout'> & { onOpenSettings: () => void; onLogout: () => void }) {
  return (
    <header
      style={{
        height: 49,
        flexShrink: 0,
        display: 'flex',
        alignItems: 'center',
        gap: 8,
        padding: '0 16px',
        borderBottom: '1px solid var(--border)',
      }}
    >
      <span style={{ fontWeight: 500 }}>{account.name}</span>
      <span style={{ color: 'var(--text-muted)', flex: 1 }}>{account.email}</span>
      {accounts
        .filter((other) => other.id !== account.id)
        .map((other) => (
          <button
            key={other.id}
            type="button"
            style={actionStyle}
            onClick={() => onSwitchAccount(other.id)}
          >
            Switch to {other.email}
          </button>
        ))}
      <button type="button" style={actionStyle} onClick={onAddAccount}>
        Add account
      </button>
      <button type="button" style={actionStyle} onClick={onOpenSettings}>
        Settings
      </button>
      <button type="button" style={actionStyle} onClick={onLogout}>
        Sign out
      </button>
    </header>
  );
}

export function MailApp({
  account,
  accounts,
  onSwitchAccount,
  onAddAccount,
  onLogout,
}: MailAppProps) {
  const [mount] = useState(() => ++mounts);
  const { settings, updateSetting } = useSettings();
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [section, setSection] = useState<SettingsSection>('account');

  // Closing always resets the section, so the view opens on "Account".
  const closeSettings = useCallback(() => {
    setSettingsOpen(false);
    setSection('account');
  }, []);

  const profile = { email: account.email, name: account.name, picture: account.picture };

  return (
    <main
      aria-label="Mail"
      data-mount={mount}
      style={{ flex: 1, minHeight: 0, display: 'flex', flexDirection: 'column' }}
    >
      {settingsOpen ? (
        <div style={{ flex: 1, minHeight: 0, display: 'flex' }}>
          <SettingsNav
            activeSection={section}
            onSelectSection={setSection}
            onBack={closeSettings}
          />
          <div style={{ flex: 1, minWidth: 0, display: 'flex', flexDirection: 'column' }}>
            <SettingsPage
              activeSection={section}
              profile={profile}
              settings={settings}
              onUpdateSetting={updateSetting}
              onClose={closeSettings}
              onLogout={onLogout}
            />
            <ShortcutRail shortcuts={settingsShortcutHints} />
          </div>
        </div>
      ) : (
        <>
          <AccountBar
            account={account}
            accounts={accounts}
            onSwitchAccount={onSwitchAccount}
            onAddAccount={onAddAccount}
            onOpenSettings={() => setSettingsOpen(true)}
            onLogout={onLogout}
          />
          <div style={{ flex: 1, minHeight: 0 }} />
          <ShortcutRail shortcuts={listShortcutHints} />
        </>
      )}
    </main>
  );
}
