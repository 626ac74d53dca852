// The option rows the setup wizard's steps offer (radio, provider and checkbox), each with its
// title and description, and the list that lays them out.
import type { ReactNode } from 'react';
import './config.css';

export function OptionList({ columns = 1, children }: { columns?: 1 | 2; children: ReactNode }) {
  return (
    <div className="option-list" data-columns={columns}>
      {children}
    </div>
  );
}

function OptionLabel({ title, description }: { title: string; description?: string }) {
  return (
    <span className="option-label">
      <span className="option-title">{title}</span>
      {description && <span className="option-description">{description}</span>}
    </span>
  );
}

function RadioDot({ chosen }: { chosen: boolean }) {
  return (
    <span aria-hidden="true" className="radio-dot" data-chosen={chosen ? 'true' : undefined} />
  );
}

// A radio row; a provider's row carries its icon before the label.
export function RadioOption({
  title,
  description,
  icon,
  chosen,
  onChoose,
}: {
  title: string;
  description?: string;
  icon?: ReactNode;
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
      {icon && (
        <span aria-hidden="true" className="provider-tile">
          {icon}
        </span>
      )}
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
