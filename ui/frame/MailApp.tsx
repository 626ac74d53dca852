// The signed-in frame of one account, as small as the root needs until the full main frame
// replaces it: who is signed in, the account actions and the settings view. The root mounts it
// keyed by the account id, so each account gets a fresh frame.
import { useCallback, useState } from 'react';
import type { AccountEntry } from '../shell/accounts';
import { ShortcutRail, listShortcutHints, settingsShortcutHints } from '../shell/Kbd';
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

function AccountBar({
  account,
  accounts,
  onSwitchAccount,
  onAddAccount,
  onOpenSettings,
  onLogout,
}: Omit<MailAppProps, 'onLogout'> & { onOpenSettings: () => void; onLogout: () => void }) {
  return (
    <header className="account-bar">
      <span className="account-bar-name">{account.name}</span>
      <span className="account-bar-email">{account.email}</span>
      {accounts
        .filter((other) => other.id !== account.id)
        .map((other) => (
          <button
            key={other.id}
            type="button"
            className="plain-button plain-button-compact"
            onClick={() => onSwitchAccount(other.id)}
          >
            Switch to {other.email}
          </button>
        ))}
      <button type="button" className="plain-button plain-button-compact" onClick={onAddAccount}>
        Add account
      </button>
      <button type="button" className="plain-button plain-button-compact" onClick={onOpenSettings}>
        Settings
      </button>
      <button type="button" className="plain-button plain-button-compact" onClick={onLogout}>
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
    <main aria-label="Mail" data-mount={mount} className="fill-column">
      {settingsOpen ? (
        <div className="settings-view">
          <SettingsNav
            activeSection={section}
            onSelectSection={setSection}
            onBack={closeSettings}
          />
          <div className="settings-main">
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
          <div className="fill" />
          <ShortcutRail shortcuts={listShortcutHints} />
        </>
      )}
    </main>
  );
}
