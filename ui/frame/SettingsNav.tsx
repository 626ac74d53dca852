// The settings view's left column: back, the title and one row per section.
import { ChevronLeft, Keyboard, User, type LucideIcon } from 'lucide-react';
import { focusHomeProps } from '../shell/focusHome';
import { settingsSections, type SettingsSection } from './settings';

const sectionIcons: Record<SettingsSection, LucideIcon> = { account: User, keyboard: Keyboard };

function BackButton({ onBack }: { onBack: () => void }) {
  return (
    <button type="button" aria-label="Back" className="back-button" onClick={onBack}>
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
  const Icon = sectionIcons[id];
  return (
    <button
      type="button"
      aria-current={active ? 'page' : undefined}
      {...(active ? focusHomeProps : {})}
      className="settings-section-row"
      onClick={() => onSelect(id)}
    >
      <Icon size={18} strokeWidth={1.75} className="settings-section-icon" />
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
    <nav aria-label="Settings" className="settings-nav">
      <div className="settings-nav-header">
        <BackButton onBack={onBack} />
        <span className="view-title">Settings</span>
      </div>
      <div className="settings-nav-sections">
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
