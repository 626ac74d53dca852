// A chosen address of an address field, as a chip with its remove button.
import { X } from 'lucide-react';
import type { Contact } from '../stores';
import { namedAddress, recipientAddress, recipientDisplayName } from './recipients';

export function RecipientChip({
  chip,
  contacts,
  onRemove,
}: {
  chip: string;
  contacts: readonly Contact[];
  onRemove: () => void;
}) {
  const address = recipientAddress(chip);
  const display = recipientDisplayName(chip, contacts);
  return (
    <span
      className="recipient-chip"
      title={display === address ? address : namedAddress(display, address)}
    >
      {display}
      {display !== address && <span className="recipient-chip-address">{address}</span>}
      <button
        type="button"
        className="recipient-chip-remove"
        aria-label={`Remove ${display}`}
        onClick={(event) => {
          event.stopPropagation();
          onRemove();
        }}
      >
        <X size={12} />
      </button>
    </span>
  );
}
