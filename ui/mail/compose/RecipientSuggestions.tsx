// The contacts an address field suggests for what is typed.
import type { Contact } from '../stores';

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
