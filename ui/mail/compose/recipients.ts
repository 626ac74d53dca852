// The text of an address field: chips joined with ", ", then (after one more ", ") the text still
// being typed. A chip is a bare address or `name <address>`. Names come from any sender's From, so
// a comma or quote inside one must not split it into two recipients: names are written as RFC 5322
// phrases and the text is split only at commas outside quotes and angle brackets.
import { formatAddress, readAddressList } from '../model/addresses';
import { trimWs } from '../model/text';
import type { Contact } from '../stores';

export interface SplitRecipients {
  chips: string[];
  typed: string;
}

const separator = ', ';

// The commas that separate recipients: not inside "…" (with \ escapes) nor inside <…>. An unclosed
// quote runs to the end, so a name still being typed is one piece.
function separatorCommas(text: string): number[] {
  const commas: number[] = [];
  let quoted = false;
  let angled = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '\\') i++;
      else if (c === '"') quoted = false;
    } else if (angled) {
      if (c === '>') angled = false;
    } else if (c === '"') quoted = true;
    else if (c === '<') angled = true;
    else if (c === ',') commas.push(i);
  }
  return commas;
}

export function splitRecipients(text: string): SplitRecipients {
  const pieces: string[] = [];
  let start = 0;
  for (const comma of separatorCommas(text)) {
    pieces.push(text.slice(start, comma));
    start = comma + 1;
  }
  const typed = text.slice(start).replace(/^\p{White_Space}+/u, '');
  const chips = pieces.map(trimWs).filter((chip) => chip !== '');
  return { chips, typed };
}

export function joinRecipients(chips: readonly string[], typed: string): string {
  return chips.length === 0 ? typed : chips.join(separator) + separator + typed;
}

// One address that mail can go to: something before "@" and something after it, with no blank or
// bracket in it (a bare word like "foo" is a name, not an address).
const sendableAddress = /^[^\s@<>()",;:\\]+@[^\s@<>()",;:\\]+$/u;

export function isRecipient(piece: string): boolean {
  const addresses = readAddressList(piece);
  return addresses.length === 1 && sendableAddress.test(addresses[0].email);
}

// What is said where a piece that is no address was typed.
export const notAnAddressText = (piece: string) => `“${piece}” is not an email address`;

export function recipientAddress(chip: string): string {
  return readAddressList(chip)[0]?.email || chip;
}

export const namedAddress = formatAddress;

// The name of a chip (its phrase, unquoted, or its comment), or null for a bare address.
export function chipName(chip: string): string | null {
  return readAddressList(chip)[0]?.displayName || null;
}

function contactWithName(text: string, contacts: readonly Contact[]): Contact | undefined {
  const key = trimWs(text).toLowerCase();
  return contacts.find((c) => c.email === key && c.name !== '');
}

export function recipientDisplayName(chip: string, contacts: readonly Contact[]): string {
  return chipName(chip) ?? contactWithName(chip, contacts)?.name ?? chip;
}

export function withContactName(text: string, contacts: readonly Contact[]): string {
  if (/<[^<>]*>\p{White_Space}*$/u.test(text)) return text;
  const contact = contactWithName(text, contacts);
  return contact ? namedAddress(contact.name, contact.email) : text;
}
