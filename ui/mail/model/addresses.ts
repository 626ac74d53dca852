import { decodeHeaderText } from './encodedWords';
import { trimWs } from './text';
import type { Sender } from './types';

// The one reader of address headers (From, To, Cc, Reply-To) on the page, after RFC 5322 and the
// older forms mail still carries: `Name <addr>`, `"Doe, John" <addr>`, `addr (Name)`, `<addr>`,
// `Name <>`, groups (`Team: a@x, b@x;`), obsolete routes (`<@relay:addr>`) and `;` between
// addresses. Header text is mail's, so it is read with limits and never fails: what cannot be an
// address is skipped.

export interface MailAddress {
  // The phrase, else the first comment, decoded; empty when the address has neither.
  displayName: string;
  // The address as written (empty for `<>`).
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
      end = header.indexOf('>', i);
      end = end === -1 ? header.length : end + 1;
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

// The inside of <…>: comments and blanks dropped, an obsolete route (`@a,@b:`) too.
function angleAddress(inside: string): string {
  const bare = inside.replace(/\((?:[^()\\]|\\.)*\)/g, '').replace(/\s+/g, '');
  return bare.replace(/^@[^:]*:/, '');
}

// An address without angle brackets: `addr`, `addr (Name)`, or the older `Name addr`. Blanks
// around "@" and "." (an obsolete form) join the pieces of one address.
function bareMailbox(words: Token[]): { phrase: Token[]; email: string } {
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
  if (at > 0 && pieces[at].includes('@'))
    return { phrase: owners.slice(0, at).flat(), email: pieces[at] };
  return { phrase: [], email: pieces.join(' ') };
}

function mailboxOf(tokens: readonly Token[]): MailAddress | undefined {
  const angle = tokens.findIndex((token) => token.kind === 'angle');
  const comment = tokens.find((token) => token.kind === 'comment' && trimWs(token.text) !== '');
  let phrase: Token[];
  let email: string;
  if (angle !== -1) {
    phrase = tokens.slice(0, angle).filter((token) => token.kind !== 'comment');
    email = angleAddress(tokens[angle].text);
  } else {
    const words = tokens.filter((token) => token.kind !== 'comment');
    if (words.length === 0) return undefined;
    ({ phrase, email } = bareMailbox(words));
  }
  const name = decodeHeaderText(phraseOf(phrase)) || decodeHeaderText(trimWs(comment?.text ?? ''));
  return { displayName: trimWs(name), email };
}

// Every address of a header, groups opened into their members.
export function readAddressList(header: string): MailAddress[] {
  const tokens = tokenize(header.slice(0, maxHeaderLength));
  const out: MailAddress[] = [];
  let current: Token[] = [];
  let inGroup = false;
  const flush = () => {
    const address = current.length > 0 ? mailboxOf(current) : undefined;
    if (address && out.length < maxAddresses) out.push(address);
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
