// The content of the chosen settings section: the account with theme, message order and sign-out,
// or the keyboard reference.
import { useMemo, type ReactNode } from 'react';
import type { UserProfile } from '../mail/gmail/client';
import { Kbd } from '../shell/Kbd';
import { bindKeys, useShortcuts } from '../shell/keys';
import { settingsKeys, shortcutHelpRows } from '../shell/keymaps';
import { usePictureShown } from './sidebar/AccountSwitcher';
import {
  messageOrderOptions,
  profileInitials,
  settingsSections,
  themeOptions,
  type AppSettings,
  type SettingKey,
  type SettingsSection,
} from './settings';

function ChoiceButton({
  label,
  chosen,
  onClick,
}: {
  label: string;
  chosen: boolean;
  onClick: () => void;
}) {
  return (
    <button type="button" aria-pressed={chosen} className="choice-button" onClick={onClick}>
      {label}
    </button>
  );
}

function ChoiceGroup({ heading, children }: { heading: string; children: ReactNode }) {
  return (
    <section aria-label={heading}>
      <h2 className="choice-group-heading">{heading}</h2>
      <div className="choice-group-options">{children}</div>
    </section>
  );
}

function SignOutButton({ onLogout }: { onLogout: () => void }) {
  return (
    <button type="button" className="sign-out-button" onClick={() => onLogout()}>
      Sign out
    </button>
  );
}

function ProfileCard({ profile }: { profile: UserProfile | null }) {
  const [pictureShown, onPictureError] = usePictureShown(profile?.picture);
  return (
    <div className="profile-card">
      {pictureShown ? (
        <img
          src={profile?.picture}
          alt=""
          referrerPolicy="no-referrer"
          className="profile-picture"
          onError={onPictureError}
        />
      ) : (
        <div aria-hidden="true" className="profile-picture profile-initials">
          {profileInitials(profile?.name)}
        </div>
      )}
      <div className="profile-names">
        <div className="profile-name">{profile?.name ?? ''}</div>
        <div className="profile-email">{profile?.email ?? ''}</div>
      </div>
    </div>
  );
}

function AccountSection({
  profile,
  settings,
  onUpdateSetting,
  onLogout,
}: {
  profile: UserProfile | null;
  settings: AppSettings;
  onUpdateSetting: (key: SettingKey, value: string) => void;
  onLogout: () => void;
}) {
  return (
    <div className="account-section">
      <ProfileCard profile={profile} />
      <ChoiceGroup heading="Theme">
        {themeOptions.map((option) => (
          <ChoiceButton
            key={option.value}
            label={option.label}
            chosen={settings.theme === option.value}
            onClick={() => onUpdateSetting('theme', option.value)}
          />
        ))}
      </ChoiceGroup>
      <ChoiceGroup heading="Message order in threads">
        {messageOrderOptions.map((option) => (
          <ChoiceButton
            key={option.value}
            label={option.label}
            chosen={settings.messageOrder === option.value}
            onClick={() => onUpdateSetting('messageOrder', option.value)}
          />
        ))}
      </ChoiceGroup>
      <SignOutButton onLogout={onLogout} />
    </div>
  );
}

function KeyboardSection() {
  return (
    <div className="shortcut-table">
      {shortcutHelpRows.map((row) => (
        <div key={row.description} className="shortcut-row">
          <span className="shortcut-description">{row.description}</span>
          <span className="shortcut-keys">
            {row.keys.map((key) => (
              <Kbd key={key}>{key}</Kbd>
            ))}
          </span>
        </div>
      ))}
    </div>
  );
}

export interface SettingsPageProps {
  activeSection: SettingsSection;
  profile: UserProfile | null;
  settings: AppSettings;
  onUpdateSetting: (key: SettingKey, value: string) => void;
  onClose: () => void;
  onLogout: () => void;
  // Off while a dialog over the view takes Escape itself, so one press closes only the dialog.
  shortcutsEnabled?: boolean;
}

export function SettingsPage({
  activeSection,
  profile,
  settings,
  onUpdateSetting,
  onClose,
  onLogout,
  shortcutsEnabled = true,
}: SettingsPageProps) {
  const shortcuts = useMemo(() => bindKeys(settingsKeys, { close: onClose }), [onClose]);
  useShortcuts(shortcuts, shortcutsEnabled);
  const title = settingsSections.find((section) => section.id === activeSection)?.label ?? '';

  return (
    <div className="fill-column">
      <div className="view-title-bar">
        <h1 className="view-title">{title}</h1>
      </div>
      <div className="settings-content">
        {activeSection === 'account' ? (
          <AccountSection
            profile={profile}
            settings={settings}
            onUpdateSetting={onUpdateSetting}
            onLogout={onLogout}
          />
        ) : (
          <KeyboardSection />
        )}
      </div>
    </div>
  );
}
