// The composer's fields as the message holds them: what counts as a change, what Gmail would
// refuse, and the recent contacts a sent mail leaves.
import { trimWs } from '../model/text';
import { recordContact, type ComposeDraft } from '../stores';
import { chipName, isRecipient, recipientAddress, splitRecipients } from './recipients';

export type Fields = Omit<ComposeDraft, 'html'>;

export const empty: ComposeDraft = { to: '', subject: '', html: '', cc: '', bcc: '' };

// Fields as the message holds them: an address field by its recipients (leaving the field turns
// the typed address into a chip followed by ", ", which changes nothing that is sent).
function recipientsOf(text: string): string {
  const { chips, typed } = splitRecipients(text);
  return [...chips, trimWs(typed)].filter((piece) => piece !== '').join(', ');
}

export const fieldsDiffer = (a: Fields, b: Fields) =>
  trimWs(a.subject) !== trimWs(b.subject) ||
  (['to', 'cc', 'bcc'] as const).some((name) => recipientsOf(a[name]) !== recipientsOf(b[name]));

// The editor rewrites the HTML it loads into its own form, and at its first transaction appends an
// empty paragraph after a last block that is not one: neither changes the message.
export const bodyOf = (html: string) => html.replace(/(?:<p><\/p>)+$/, '');

// The first recipient of the address fields that is no address (text left typed in a field, a
// draft's chip), which Gmail would refuse; null when there is none.
export function notAnAddress(fields: Fields): string | null {
  for (const text of [fields.to, fields.cc, fields.bcc]) {
    const { chips, typed } = splitRecipients(text);
    const piece = [...chips, trimWs(typed)].find((p) => p !== '' && !isRecipient(p));
    if (piece !== undefined) return piece;
  }
  return null;
}

// Every address of a sent mail becomes a recent contact, under its name without quotes.
export function recordRecipients(fields: Fields): void {
  const { chips, typed } = splitRecipients([fields.to, fields.cc, fields.bcc].join(','));
  for (const piece of [...chips, trimWs(typed)]) {
    if (piece === '') continue;
    const name = chipName(piece);
    if (name === null) recordContact(piece);
    else recordContact(recipientAddress(piece), name);
  }
}
