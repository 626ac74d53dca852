// The pieces of an address field: a chosen address as a chip, and the list of suggestions.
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

export function RecipientSuggestions({
  suggestions,
  highlight,
  setHighlight,
  pick,
}: {
  suggestions: readonly Contact[];
  highlight: number;
  setHighlight: (index: number) => void;
  pick: (contact: Contact) => void;
}) {
  return (
    <div role="listbox" aria-label="Suggestions" className="recipient-suggestions">
      {suggestions.map((contact, index) => (
        <div
          key={contact.email}
          role="option"
          aria-selected={index === highlight}
          className="recipient-suggestion"
          onMouseEnter={() => setHighlight(index)}
          onMouseDown={(event) => {
            event.preventDefault();
            pick(contact);
          }}
        >
          {contact.name ? (
            <>
              {contact.name} <span className="recipient-suggestion-email">{contact.email}</span>
            </>
          ) : (
            contact.email
          )}
        </div>
      ))}
    </div>
  );
}
