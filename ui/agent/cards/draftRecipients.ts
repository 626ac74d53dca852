// A draft's recipients as the core writes them into the mail: the list's texts trimmed and joined
// by ", ", line breaks and NULs made blanks, then split at the commas outside quotes, angle
// brackets and comments. The card shows each address on its own row with its white space
// collapsed, so a line break inside one entry cannot push a second address out of sight.
import { trimWs } from '../../mail/model/text';

function joinedEntries(value: unknown): string {
  if (!Array.isArray(value)) return '';
  return value
    .filter((entry): entry is string => typeof entry === 'string')
    .map(trimWs)
    .filter((entry) => entry !== '')
    .join(', ');
}

function splitAddresses(list: string): string[] {
  const out: string[] = [];
  let current = '';
  let quoted = false;
  let angle = 0;
  let comment = 0;
  const finish = () => {
    const address = trimWs(current);
    if (address !== '') out.push(address);
    current = '';
  };
  for (let i = 0; i < list.length; i += 1) {
    const c = list[i];
    if (quoted && c === '\\' && i + 1 < list.length) {
      current += c + list[i + 1];
      i += 1;
      continue;
    }
    if (c === '"' && comment === 0) quoted = !quoted;
    else if (!quoted) {
      if (c === '<') angle += 1;
      else if (c === '>' && angle > 0) angle -= 1;
      else if (c === '(') comment += 1;
      else if (c === ')' && comment > 0) comment -= 1;
      else if (c === ',' && angle === 0 && comment === 0) {
        finish();
        continue;
      }
    }
    current += c;
  }
  finish();
  return out;
}

export function draftRecipients(value: unknown): string[] {
  const line = joinedEntries(value).replace(/[\r\n\0]/g, ' ');
  return splitAddresses(line).map((address) => address.replace(/\p{White_Space}+/gu, ' '));
}
