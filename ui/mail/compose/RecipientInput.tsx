// An address field: the chosen addresses as chips, a text input for the next one and, while
// typing, suggestions from the recent contacts. The whole field is one text (see recipients.ts).
// Only an address becomes a chip: other text (a bare name, "foo") stays where it was typed, with a
// line saying it is no address, so it is mended here rather than refused by Gmail on sending.
import {
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type RefObject,
} from 'react';
import { bindingOf } from '../../shell/keys';
import { composerKeys } from '../../shell/keymaps';
import { trimWs } from '../model/text';
import { loadContacts, type Contact } from '../stores';
import {
  isRecipient,
  joinRecipients,
  namedAddress,
  notAnAddressText,
  recipientAddress,
  splitRecipients,
  withContactName,
} from './recipients';
import { RecipientChip } from './RecipientChip';
import { RecipientSuggestions } from './RecipientSuggestions';
import { typeRecipients } from './recipientTyping';
import { useLingeringFocus } from './useLingeringFocus';

export interface RecipientInputProps {
  value: string;
  onChange: (value: string) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLInputElement>) => void;
  placeholder?: string;
  inputRef?: RefObject<HTMLInputElement | null>;
  inputStyle?: CSSProperties;
  autoFocusInput?: boolean;
}

const maxSuggestions = 6;

function suggestionsFor(typed: string, chips: readonly string[], contacts: readonly Contact[]) {
  const needle = trimWs(typed).toLowerCase();
  if (needle === '') return [];
  const chosen = new Set(chips.map((chip) => recipientAddress(chip).toLowerCase()));
  return contacts
    .filter(
      (c) =>
        !chosen.has(c.email) && (c.email.includes(needle) || c.name.toLowerCase().includes(needle)),
    )
    .slice(0, maxSuggestions);
}

export function RecipientInput({
  value,
  onChange,
  onKeyDown,
  placeholder,
  inputRef,
  inputStyle,
  autoFocusInput,
}: RecipientInputProps) {
  const [contacts] = useState(loadContacts);
  // A fresh name on every mount, so the engine never offers values remembered for the field.
  const [name] = useState(() => `addr-${(placeholder ?? '').toLowerCase()}-${Date.now()}`);
  const ownInput = useRef<HTMLInputElement | null>(null);
  const input = inputRef ?? ownInput;
  const [highlight, setHighlight] = useState(0);
  // The text last refused as no address, until the typed text changes.
  const [refused, setRefused] = useState<string | null>(null);
  const lingering = useLingeringFocus();
  // The typed text whose suggestions Escape closed: they stay closed until the text changes.
  const [dismissed, setDismissed] = useState<string | null>(null);

  const { chips, typed } = splitRecipients(value);
  const suggestions = suggestionsFor(typed, chips, contacts);
  const open = lingering.focused && suggestions.length > 0 && dismissed !== typed;
  const count = suggestions.length;
  useEffect(() => setHighlight(0), [count]);

  const addChip = (chip: string) => {
    setRefused(null);
    onChange(joinRecipients([...chips, chip], ''));
  };
  const pick = (contact: Contact) =>
    addChip(contact.name ? namedAddress(contact.name, contact.email) : contact.email);
  const addTyped = () => {
    const text = trimWs(typed);
    if (isRecipient(text)) addChip(withContactName(text, contacts));
    else setRefused(text);
  };

  const type = (text: string) => {
    setRefused(null);
    const next = typeRecipients(text, chips, contacts);
    onChange(next.value);
    if (next.refused !== null) setRefused(next.refused);
  };

  const keyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    // An input method is still composing: its Enter confirms the composition, not the address.
    if (event.nativeEvent.isComposing) return;
    // The composer's send key is not an Enter that takes an address.
    const plainEnter = event.key === 'Enter' && bindingOf(composerKeys, event) !== 'send';
    if (open) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        const step = event.key === 'ArrowDown' ? 1 : count - 1;
        setHighlight((highlight + step) % count);
        return;
      }
      if (plainEnter || event.key === 'Tab') {
        event.preventDefault();
        pick(suggestions[Math.min(highlight, count - 1)]);
        return;
      }
      // Only the suggestions close; the composer's own Escape waits for the next press.
      if (event.key === 'Escape') {
        event.preventDefault();
        setDismissed(typed);
        return;
      }
    }
    if (plainEnter && trimWs(typed) !== '') {
      event.preventDefault();
      addTyped();
      return;
    }
    if (event.key === 'Backspace' && typed === '' && chips.length > 0) {
      event.preventDefault();
      onChange(joinRecipients(chips.slice(0, -1), ''));
      return;
    }
    onKeyDown?.(event);
  };

  const blur = () => {
    lingering.leave();
    if (trimWs(typed) !== '') addTyped();
  };

  return (
    <div className="recipient-input" onClick={() => input.current?.focus()}>
      {chips.map((chip, index) => (
        <RecipientChip
          key={`${index}:${chip}`}
          chip={chip}
          contacts={contacts}
          onRemove={() => {
            onChange(
              joinRecipients(
                chips.filter((_, i) => i !== index),
                typed,
              ),
            );
            input.current?.focus();
          }}
        />
      ))}
      <input
        ref={input}
        name={name}
        aria-label={placeholder}
        className="recipient-input-text"
        style={inputStyle}
        value={typed}
        placeholder={chips.length === 0 ? placeholder : undefined}
        autoFocus={autoFocusInput}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        data-1p-ignore="true"
        data-lpignore="true"
        data-form-type="other"
        role="combobox"
        aria-expanded={open}
        aria-autocomplete="list"
        onChange={(event) => type(event.target.value)}
        onKeyDown={keyDown}
        onFocus={lingering.enter}
        onBlur={blur}
        aria-invalid={refused !== null}
        aria-describedby={refused !== null ? `${name}-refused` : undefined}
      />
      {refused !== null && (
        <p id={`${name}-refused`} role="alert" className="recipient-refused">
          {notAnAddressText(refused)}
        </p>
      )}
      {open && (
        <RecipientSuggestions
          suggestions={suggestions}
          highlight={highlight}
          setHighlight={setHighlight}
          pick={pick}
        />
      )}
    </div>
  );
}
