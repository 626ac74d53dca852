import { decodeHeaderText } from './encodedWords';
import { trimWs } from './text';
import type { Sender } from './types';

// The one reader of address headers (From, To, Cc, Reply-To) on the page, after RFC 5322 and the
// older forms mail still carries: `Name <addr>`, `"Doe, John" <addr>`, `addr (Name)`, `<addr>`,
// `Name <>`, groups (`Team: a@x, b@x;`), obsolete routes (`<@relay:addr>`) and `;` between
// addresses. Header text is mail's, so it is read with limits and never fails: what cannot be an
// address is skipped.

export interface MailAddress {
  // The phrase, decoded; for the form `addr (Name)` the comment. Empty when there is neither.
  displayName: string;
  // The address as written; empty for `<>` and for a name alone (a lone encoded word).
  email: string;
}

const maxHeaderLength = 65_536;
const maxAddresses = 1_000;

type TokenKind = 'word' | 'quoted' | 'comment' | 'angle' | ',' | ';' | ':';

interface Token {
  kind: TokenKind;
  // For a quoted string or comment its content, escapes resolved; else the text as written.
  text: string;
  raw: string;
  spaceBefore: boolean;
}

const specials = new Set(['"', '(', '<', ',', ';', ':']);
const blank = /\s/;

// Reads a delimited run from `start` (at its opening character) with `\` escapes; nested for
// comments. An unclosed run goes to the end.
function delimited(header: string, start: number, close: string, nests: boolean) {
  const open = header[start];
  let text = '';
  let depth = 1;
  let i = start + 1;
  for (; i < header.length; i++) {
    const char = header[i];
    if (char === '\\' && i + 1 < header.length) {
      text += header[++i];
      continue;
    }
    if (nests && char === open) depth++;
    else if (char === close && --depth === 0) break;
    text += char;
  }
  return { text, end: Math.min(i + 1, header.length) };
}

// The end of `<…>` from its "<": the first ">" outside a quoted local part, else the header's end.
function angleEnd(header: string, start: number): number {
  for (let i = start + 1; i < header.length; i++) {
    if (header[i] === '"') i = delimited(header, i, '"', false).end - 1;
    else if (header[i] === '>') return i + 1;
  }
  return header.length;
}

function tokenize(header: string): Token[] {
  const tokens: Token[] = [];
  let spaceBefore = false;
  let i = 0;
  while (i < header.length) {
    const char = header[i];
    if (blank.test(char)) {
      spaceBefore = true;
      i++;
      continue;
    }
    let kind: TokenKind;
    let text: string;
    let end: number;
    if (char === '"') {
      ({ text, end } = delimited(header, i, '"', false));
      kind = 'quoted';
    } else if (char === '(') {
      ({ text, end } = delimited(header, i, ')', true));
      kind = 'comment';
    } else if (char === '<') {
      end = angleEnd(header, i);
      text = header.slice(i + 1, header[end - 1] === '>' ? end - 1 : end);
      kind = 'angle';
    } else if (char === ',' || char === ';' || char === ':') {
      kind = char;
      text = char;
      end = i + 1;
    } else {
      end = i;
      while (end < header.length && !blank.test(header[end]) && !specials.has(header[end])) {
        // A domain literal may hold ":" (IPv6).
        if (header[end] === '[') {
          const close = header.indexOf(']', end);
          end = close === -1 ? header.length : close + 1;
        } else end++;
      }
      kind = 'word';
      text = header.slice(i, end);
    }
    tokens.push({ kind, text, raw: header.slice(i, end), spaceBefore });
    spaceBefore = false;
    i = end;
  }
  return tokens;
}

// Words as one phrase: a blank where the header had one.
function phraseOf(tokens: readonly Token[]): string {
  return trimWs(
    tokens.map((token, i) => (i > 0 && token.spaceBefore ? ' ' : '') + token.text).join(''),
  );
}

// The inside of <…>: comments and blanks dropped, an obsolete route (`@a,@b:`) too; a quoted
// local part is kept as written, its blanks with it.
function angleAddress(inside: string): string {
  let bare = '';
  for (let i = 0; i < inside.length; i++) {
    const char = inside[i];
    if (char === '"') {
      const { end } = delimited(inside, i, '"', false);
      bare += inside.slice(i, end);
      i = end - 1;
    } else if (char === '(') i = delimited(inside, i, ')', true).end - 1;
    else if (!blank.test(char)) bare += char;
  }
  return bare.replace(/^@[^:]*:/, '');
}

// local@domain, the local part possibly quoted (and holding "@").
const addrSpec = /^(?:"(?:[^"\\]|\\.)*"|[^"@]+)@[^@"]+$/;

// An address without angle brackets: `addr`, `addr (Name)`, or the older `Name addr`. Blanks
// around "@" and "." (an obsolete form) join the pieces of one address. Pieces that are all
// addresses (`a@x b@y`, a list written without commas) are each an address.
function bareMailbox(words: Token[]): { phrase: Token[]; email: string } | string[] {
  const pieces: string[] = [];
  const owners: Token[][] = [];
  for (const word of words) {
    const last = pieces.length - 1;
    const joins =
      last >= 0 && (/[@.]$/.test(pieces[last]) || /^[@.]/.test(word.raw) || !word.spaceBefore);
    if (joins) {
      pieces[last] += word.raw;
      owners[last].push(word);
    } else {
      pieces.push(word.raw);
      owners.push([word]);
    }
  }
  const at = pieces.length - 1;
  if (at > 0 && pieces.every((piece) => addrSpec.test(piece))) return pieces;
  if (at > 0 && pieces[at].includes('@'))
    return { phrase: owners.slice(0, at).flat(), email: pieces[at] };
  return { phrase: [], email: pieces.join(' ') };
}

// Text as a phrase shows it: a `<…>` that is not the address stays as written.
const asWritten = (token: Token): Token =>
  token.kind === 'angle' ? { ...token, text: token.raw } : token;

const decodedName = (tokens: readonly Token[]) => trimWs(decodeHeaderText(phraseOf(tokens)));

function mailboxesOf(tokens: readonly Token[]): MailAddress[] {
  // The address in angle brackets is the last `<…>` holding an addr-spec (`John <middle> Doe
  // <jdoe@x>`), else the last one (`Name <>`); a comment beside it is no name.
  const angles = tokens.flatMap((token, i) => (token.kind === 'angle' ? [i] : []));
  const holding = angles.filter((i) => addrSpec.test(angleAddress(tokens[i].text)));
  const angle = holding.at(-1) ?? angles.at(-1);
  if (angle !== undefined) {
    const phrase = tokens.slice(0, angle).filter((token) => token.kind !== 'comment');
    return [
      { displayName: decodedName(phrase.map(asWritten)), email: angleAddress(tokens[angle].text) },
    ];
  }
  const words = tokens.filter((token) => token.kind !== 'comment');
  if (words.length === 0) return [];
  const bare = bareMailbox(words);
  if (Array.isArray(bare)) return bare.map((email) => ({ displayName: '', email }));
  const { phrase, email } = bare;
  if (phrase.length > 0) return [{ displayName: decodedName(phrase), email }];
  // Encoded words and no "@" (a From of a lone `=?koi8-r?B?…?=`): a name with no address.
  const decoded = decodeHeaderText(email);
  if (!email.includes('@') && decoded !== email)
    return [{ displayName: trimWs(decoded), email: '' }];
  // `addr (Name)`: a comment after the address names it.
  const after = tokens.slice(tokens.indexOf(words[0]));
  const comment = after.find((token) => token.kind === 'comment' && trimWs(token.text) !== '');
  return [{ displayName: trimWs(decodeHeaderText(trimWs(comment?.text ?? ''))), email }];
}

// Every address of a header, groups opened into their members.
export function readAddressList(header: string): MailAddress[] {
  const tokens = tokenize(header.slice(0, maxHeaderLength));
  const out: MailAddress[] = [];
  let current: Token[] = [];
  let inGroup = false;
  const flush = () => {
    for (const address of mailboxesOf(current)) if (out.length < maxAddresses) out.push(address);
    current = [];
  };
  for (const token of tokens) {
    if (token.kind === ':' && !inGroup && !current.some((t) => t.kind === 'angle')) {
      // The group's own name is not an address.
      current = [];
      inGroup = true;
    } else if (token.kind === ';') {
      flush();
      inGroup = false;
    } else if (token.kind === ',') flush();
    else if (token.kind !== ':') current.push(token);
  }
  flush();
  return out;
}

// How an address is shown: its name, else the address itself.
function senderOf(address: MailAddress): Sender {
  return { name: address.displayName || address.email, email: address.email };
}

// The first address of a header; a header holding none gives its own (decoded) text as the name.
export function readSender(header: string): Sender {
  const first = readAddressList(header)[0];
  return first ? senderOf(first) : { name: decodeHeaderText(trimWs(header)), email: '' };
}

// RFC 5322 atext, blanks between words, and any non-ASCII letter (written as is, as mail programs
// do; the outgoing header encodes it): such a name needs no quotes.
const plainPhrase = /^[\p{White_Space}A-Za-z0-9!#$%&'*+\-/=?^_`{|}~\u0080-\u{10FFFF}]*$/u;

export function formatAddress(name: string, email: string): string {
  const phrase = plainPhrase.test(name) ? name : `"${name.replace(/[\\"]/g, (c) => `\\${c}`)}"`;
  return `${phrase} <${email}>`;
}

// An address header as the text of an address field: decoded names, one `Name <addr>` or bare
// address after another, addresses that cannot be written to (`<>`) left out.
export function addressListText(header: string): string {
  return readAddressList(header)
    .filter((address) => address.email !== '')
    .map((address) =>
      address.displayName ? formatAddress(address.displayName, address.email) : address.email,
    )
    .join(', ');
}
