// A draft's recipients as the core writes them into the mail: the list's texts trimmed and joined
// by ", ", line breaks and NULs made blanks, then split at the commas outside quotes, angle
// brackets and comments. The card shows each address on its own row with its white space
// collapsed, so a line break inside one entry cannot push a second address out of sight.
import { splitAddresses } from '../../mail/model/mimeHeader';
import { trimWs } from '../../mail/model/text';

function joinedEntries(value: unknown): string {
  if (!Array.isArray(value)) return '';
  return value
    .filter((entry): entry is string => typeof entry === 'string')
    .map(trimWs)
    .filter((entry) => entry !== '')
    .join(', ');
}

export function draftRecipients(value: unknown): string[] {
  const line = joinedEntries(value).replace(/[\r\n\0]/g, ' ');
  return splitAddresses(line).map((address) => trimWs(address.replace(/\p{White_Space}+/gu, ' ')));
}
