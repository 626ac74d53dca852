// What an address field holds after a change of its typed text: a closing comma or space turns an
// address into a chip, and a comma closes what it follows, turning addresses into chips and leaving
// the rest typed, said as no address.
import { trimWs } from '../model/text';
import type { Contact } from '../stores';
import { isRecipient, joinRecipients, splitRecipients, withContactName } from './recipients';

export interface TypedRecipients {
  // The whole field as one text.
  value: string;
  // The text refused as no address, if any.
  refused: string | null;
}

export function typeRecipients(
  text: string,
  chips: readonly string[],
  contacts: readonly Contact[],
): TypedRecipients {
  const last = text.slice(-1);
  const before = trimWs(text.slice(0, -1));
  const closing = last === ',' || /\p{White_Space}/u.test(last);
  if (closing && before !== '' && isRecipient(before))
    return {
      value: joinRecipients([...chips, withContactName(before, contacts)], ''),
      refused: null,
    };
  const pieces = splitRecipients(text);
  const notAddresses = pieces.chips.filter((piece) => !isRecipient(piece));
  if (notAddresses.length === 0) return { value: joinRecipients(chips, text), refused: null };
  const kept = [...notAddresses, trimWs(pieces.typed)].filter((piece) => piece !== '');
  const addresses = pieces.chips.filter(isRecipient);
  return {
    value: joinRecipients([...chips, ...addresses], kept.join(' ')),
    refused: notAddresses.join(' '),
  };
}
