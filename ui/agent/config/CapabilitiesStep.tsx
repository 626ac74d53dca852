// The wizard's "Actions" step: which actions the agent may take.
import { capabilityOptions, lockedCapabilities, toggleCapability } from './agentConfig';
import { CheckboxOption, OptionList } from './OptionRows';

export function CapabilitiesStep({
  capabilities,
  onChange,
}: {
  capabilities: readonly string[];
  onChange: (capabilities: string[]) => void;
}) {
  return (
    <section aria-label="Allowed actions" className="wizard-section">
      <h2 className="wizard-section-title">Allowed actions</h2>
      <OptionList>
        {capabilityOptions.map((option) => {
          const locked = lockedCapabilities.includes(option.id);
          return (
            <CheckboxOption
              key={option.id}
              title={option.title}
              description={option.description}
              checked={locked || capabilities.includes(option.id)}
              locked={locked}
              onToggle={() => onChange(toggleCapability(capabilities, option.id))}
            />
          );
        })}
      </OptionList>
    </section>
  );
}
