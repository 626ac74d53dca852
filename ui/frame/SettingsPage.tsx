// The content of the chosen settings section: the account with theme, message order and sign-out,
// or the keyboard reference.
import { useMemo, useState, type CSSProperties, type ReactNode } from 'react';
import type { UserProfile } from '../mail/gmail/client';
import { useShortcuts } from '../mail/useShortcuts';
import { Kbd } from './Kbd';
import {
  messageOrderOptions,
  profileInitials,
  settingsSections,
  shortcutHelpRows,
  themeOptions,
  type AppSettings,
  type SettingKey,
  type SettingsSection,
} from './settings';

const headingStyle: CSSProperties = {
  fontSize: 12,
  fontWeight: 600,
  textTransform: 'uppercase',
  letterSpacing: '0.05em',
  color: 'var(--text-muted)',
  marginBottom: 16,
};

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
    <button
      type="button"
      aria-pressed={chosen}
      onClick={onClick}
      style={{
        padding: '8px 20px',
        borderRadius: 6,
        border: '1px solid var(--border)',
        fontSize: 13,
        fontFamily: 'inherit',
        cursor: 'pointer',
        background: chosen ? 'var(--bg-active)' : 'transparent',
        color: chosen ? 'var(--text)' : 'var(--text-secondary)',
        fontWeight: chosen ? 500 : 400,
        transition: 'background 0.1s ease',
      }}
    >
      {label}
    </button>
  );
}

function ChoiceGroup({ heading, children }: { heading: string; children: ReactNode }) {
  return (
    <section aria-label={heading}>
      <h2 style={headingStyle}>{heading}</h2>
      <div style={{ display: 'flex', gap: 8 }}>{children}</div>
    </section>
  );
}

function SignOutButton({ onLogout }: { onLogout: () => void }) {
  const [hovered, setHovered] = useState(false);
  return (
    <button
      type="button"
      onClick={onLogout}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      style={{
        alignSelf: 'flex-start',
        background: hovered ? 'rgba(238, 85, 85, 0.1)' : 'transparent',
        border: '1px solid var(--danger, #e55)',
        color: 'var(--danger, #e55)',
        fontSize: 13,
        fontWeight: 500,
        fontFamily: 'inherit',
        padding: '8px 20px',
        borderRadius: 6,
        cursor: 'pointer',
        transition: 'background 0.15s ease',
      }}
    >
      Sign out
    </button>
  );
}

function ProfileCard({ profile }: { profile: UserProfile | null }) {
  const circle: CSSProperties = { width: 64, height: 64, borderRadius: '50%', flexShrink: 0 };
  return (
    <div style={{ display: 'flex', alignItems: 'center', gap: 16 }}>
      {profile?.picture ? (
        <img src={profile.picture} alt="" referrerPolicy="no-referrer" style={circle} />
      ) : (
        <div
          aria-hidden="true"
          style={{
            ...circle,
            background: 'var(--bg-active)',
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            fontSize: 20,
            fontWeight: 600,
            color: 'var(--text-secondary)',
          }}
        >
          {profileInitials(profile?.name)}
        </div>
      )}
      <div style={{ display: 'flex', flexDirection: 'column', gap: 2 }}>
        <div style={{ fontSize: 16, fontWeight: 500 }}>{profile?.name ?? ''}</div>
        <div style={{ fontSize: 13, color: 'var(--text-muted)' }}>{profile?.email ?? ''}</div>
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
    <div style={{ display: 'flex', flexDirection: 'column', gap: 32 }}>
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
    <div style={{ border: '1px solid var(--border)', borderRadius: 8, overflow: 'hidden' }}>
      {shortcutHelpRows.map((row, index) => (
        <div
          key={row.description}
          style={{
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'space-between',
            padding: '10px 16px',
            fontSize: 13,
            borderBottom:
              index < shortcutHelpRows.length - 1 ? '1px solid var(--border)' : undefined,
          }}
        >
          <span style={{ color: 'var(--text-secondary)' }}>{row.description}</span>
          <span style={{ display: 'flex', gap: 6 }}>
            {row.keys.map((key) => (
              <Kbd key={key} style={{ fontSize: 12 }}>
                {key}
              </Kbd>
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
  const shortcuts = useMemo(() => ({ escape: onClose }), [onClose]);
  useShortcuts(shortcuts, shortcutsEnabled);
  const title = settingsSections.find((section) => section.id === activeSection)?.label ?? '';

  return (
    <div style={{ flex: 1, minHeight: 0, display: 'flex', flexDirection: 'column' }}>
      <div
        style={{
          height: 49,
          flexShrink: 0,
          padding: '0 24px',
          borderTop: '1px solid var(--border)',
          borderBottom: '1px solid var(--border)',
          display: 'flex',
          alignItems: 'center',
        }}
      >
        <h1 style={{ fontSize: 14, fontWeight: 500 }}>{title}</h1>
      </div>
      <div style={{ flex: 1, minHeight: 0, overflowY: 'auto', padding: 24 }}>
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
