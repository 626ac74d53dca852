// The option rows the setup wizard's steps offer (radio, provider and checkbox), each with its
// title and description, and the lists that lay them out.
import { useRef, type KeyboardEvent, type ReactNode } from 'react';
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
function RadioOption({
  title,
  description,
  icon,
  chosen,
  tabStop,
  onChoose,
}: {
  title: string;
  description?: string;
  icon?: ReactNode;
  chosen: boolean;
  tabStop: boolean;
  onChoose: () => void;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={chosen}
      tabIndex={tabStop ? 0 : -1}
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

export interface RadioChoice<Id extends string> {
  id: Id;
  title: string;
  description?: string;
  icon?: ReactNode;
}

const arrowSteps: Record<string, number> = {
  ArrowDown: 1,
  ArrowRight: 1,
  ArrowUp: -1,
  ArrowLeft: -1,
};

// One choice of several: a single Tab stop at the chosen row (the first while none is), and the
// arrows choose the next or previous row, round the ends, taking the focus along.
export function RadioGroup<Id extends string>({
  label,
  columns = 1,
  options,
  chosen,
  onChoose,
}: {
  label: string;
  columns?: 1 | 2;
  options: readonly RadioChoice<Id>[];
  chosen: Id | null;
  onChoose: (id: Id) => void;
}) {
  const groupRef = useRef<HTMLDivElement>(null);
  const stop = Math.max(
    0,
    options.findIndex((option) => option.id === chosen),
  );
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = arrowSteps[event.key];
    if (step === undefined || event.altKey || event.ctrlKey || event.metaKey) return;
    const radios = [...(groupRef.current?.querySelectorAll<HTMLElement>('[role=radio]') ?? [])];
    const from = radios.indexOf(event.target as HTMLElement);
    if (from === -1) return;
    event.preventDefault();
    const to = (from + step + options.length) % options.length;
    onChoose(options[to].id);
    radios[to]?.focus();
  };
  return (
    <div
      ref={groupRef}
      role="radiogroup"
      aria-label={label}
      className="option-list"
      data-columns={columns}
      onKeyDown={onKeyDown}
    >
      {options.map((option, index) => (
        <RadioOption
          key={option.id}
          title={option.title}
          description={option.description}
          icon={option.icon}
          chosen={option.id === chosen}
          tabStop={index === stop}
          onChoose={() => onChoose(option.id)}
        />
      ))}
    </div>
  );
}
