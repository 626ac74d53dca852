// The pieces every step of the setup wizard is built from: its scroll frame, header and footer,
// and the option rows (radio, provider and checkbox) with their title and description.
import type { ReactNode, Ref } from 'react';
import { buttonStyles } from '../styles';
import './config.css';

export function WizardScroll({
  ref,
  children,
}: {
  ref?: Ref<HTMLDivElement>;
  children: ReactNode;
}) {
  return (
    <div ref={ref} className="wizard-scroll">
      {children}
    </div>
  );
}

export function WizardHeader({
  accountEmail,
  steps,
  current,
}: {
  accountEmail: string;
  steps: readonly { id: string; title: string }[];
  current: number;
}) {
  return (
    <header className="wizard-header">
      <div className="wizard-account">{accountEmail}</div>
      <h1 className="wizard-title">Configure your agent</h1>
      <div className="wizard-bars" aria-label={`Step ${current + 1} of ${steps.length}`}>
        {steps.map((step, at) => (
          <span
            key={step.id}
            title={step.title}
            className="wizard-bar"
            data-reached={at <= current ? 'true' : undefined}
          />
        ))}
      </div>
    </header>
  );
}

export function WizardFooter({
  onCancel,
  onBack,
  onNext,
  nextLabel,
  busy,
  message,
}: {
  onCancel: () => void;
  onBack: (() => void) | null;
  onNext: () => void;
  nextLabel: string;
  busy: boolean;
  // A failed save's text; else a muted note, if any.
  message: { text: string; tone: 'danger' | 'muted' } | null;
}) {
  return (
    <footer className="wizard-footer">
      <button type="button" style={buttonStyles.secondary} onClick={onCancel}>
        Cancel
      </button>
      <div
        className="wizard-footer-message"
        role={message?.tone === 'danger' ? 'alert' : undefined}
        data-tone={message?.tone}
      >
        {message?.text}
      </div>
      <div className="wizard-footer-steps">
        {onBack && (
          <button type="button" style={buttonStyles.secondary} onClick={onBack}>
            Back
          </button>
        )}
        <button type="button" style={buttonStyles.primary} disabled={busy} onClick={onNext}>
          {nextLabel}
        </button>
      </div>
    </footer>
  );
}

export function OptionList({ columns = 1, children }: { columns?: 1 | 2; children: ReactNode }) {
  return (
    <div className="option-list" data-columns={columns}>
      {children}
    </div>
  );
}

export function OptionLabel({ title, description }: { title: string; description?: string }) {
  return (
    <span className="option-label">
      <span className="option-title">{title}</span>
      {description && <span className="option-description">{description}</span>}
    </span>
  );
}

export function RadioDot({ chosen }: { chosen: boolean }) {
  return (
    <span aria-hidden="true" className="radio-dot" data-chosen={chosen ? 'true' : undefined} />
  );
}

export function RadioOption({
  title,
  description,
  chosen,
  onChoose,
}: {
  title: string;
  description?: string;
  chosen: boolean;
  onChoose: () => void;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={chosen}
      className="option-row"
      onClick={onChoose}
    >
      <RadioDot chosen={chosen} />
      <OptionLabel title={title} description={description} />
    </button>
  );
}

export function ProviderOption({
  title,
  description,
  icon,
  chosen,
  onChoose,
}: {
  title: string;
  description: string;
  icon: ReactNode;
  chosen: boolean;
  onChoose: () => void;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={chosen}
      className="option-row"
      onClick={onChoose}
    >
      <RadioDot chosen={chosen} />
      <span aria-hidden="true" className="provider-tile">
        {icon}
      </span>
      <OptionLabel title={title} description={description} />
    </button>
  );
}

export function CheckboxOption({
  title,
  description,
  checked,
  locked = false,
  onToggle,
}: {
  title: string;
  description: string;
  checked: boolean;
  locked?: boolean;
  onToggle: () => void;
}) {
  return (
    <label className="option-row" data-locked={locked ? 'true' : undefined}>
      <input
        type="checkbox"
        className="option-checkbox"
        checked={checked}
        disabled={locked}
        onChange={onToggle}
      />
      <OptionLabel title={title} description={description} />
    </label>
  );
}
