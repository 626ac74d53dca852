// The frame every step of the setup wizard is drawn in: its scroll area, header and footer.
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
