// The settings view's left column: back, the title and one row per section.
import { ChevronLeft, Keyboard, User, type LucideIcon } from 'lucide-react';
import { useState, type CSSProperties } from 'react';
import { settingsSections, type SettingsSection } from './settings';

const sectionIcons: Record<SettingsSection, LucideIcon> = { account: User, keyboard: Keyboard };

const columnStyle: CSSProperties = {
  width: 240,
  flexShrink: 0,
  borderRight: '1px solid var(--border)',
  display: 'flex',
  flexDirection: 'column',
};

const headerStyle: CSSProperties = {
  height: 49,
  padding: '0 12px',
  borderTop: '1px solid var(--border)',
  borderBottom: '1px solid var(--border)',
  background: 'var(--bg-subtle)',
  display: 'flex',
  alignItems: 'center',
  gap: 8,
};

function BackButton({ onBack }: { onBack: () => void }) {
  const [hovered, setHovered] = useState(false);
  return (
    <button
      type="button"
      aria-label="Back"
      onClick={onBack}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      style={{
        border: 'none',
        background: hovered ? 'var(--bg-hover)' : 'transparent',
        color: 'var(--text-secondary)',
        padding: '4px 8px',
        borderRadius: 4,
        cursor: 'pointer',
        display: 'inline-flex',
        alignItems: 'center',
      }}
    >
      <ChevronLeft size={16} strokeWidth={2} />
    </button>
  );
}

function SectionRow({
  id,
  label,
  active,
  onSelect,
}: {
  id: SettingsSection;
  label: string;
  active: boolean;
  onSelect: (section: SettingsSection) => void;
}) {
  const [hovered, setHovered] = useState(false);
  const Icon = sectionIcons[id];
  const background = active ? 'var(--bg-active)' : hovered ? 'var(--bg-hover)' : 'transparent';
  return (
    <button
      type="button"
      aria-current={active ? 'page' : undefined}
      onClick={() => onSelect(id)}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 12,
        padding: '8px 20px',
        fontSize: 13,
        fontFamily: 'inherit',
        textAlign: 'left',
        width: '100%',
        border: 'none',
        cursor: 'pointer',
        color: active ? 'var(--text)' : 'var(--text-secondary)',
        background,
        fontWeight: active ? 500 : 400,
        transition: 'background 0.1s ease',
      }}
    >
      <Icon size={18} strokeWidth={1.75} style={{ opacity: active ? 1 : 0.7, flexShrink: 0 }} />
      {label}
    </button>
  );
}

export function SettingsNav({
  activeSection,
  onSelectSection,
  onBack,
}: {
  activeSection: SettingsSection;
  onSelectSection: (section: SettingsSection) => void;
  onBack: () => void;
}) {
  return (
    <nav aria-label="Settings" style={columnStyle}>
      <div style={headerStyle}>
        <BackButton onBack={onBack} />
        <span style={{ fontSize: 14, fontWeight: 500 }}>Settings</span>
      </div>
      <div style={{ padding: '8px 0' }}>
        {settingsSections.map((section) => (
          <SectionRow
            key={section.id}
            id={section.id}
            label={section.label}
            active={section.id === activeSection}
            onSelect={onSelectSection}
          />
        ))}
      </div>
    </nav>
  );
}
