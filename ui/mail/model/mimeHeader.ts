import { utf8ToBase64 } from '../../shell/base64';

// Header lines of outgoing mail: 7-bit, folded at white space so that lines stay within 76
// characters wherever a blank allows it (RFC 5322 asks for 78). Text that is not plain ASCII
// goes in RFC 2047 encoded words, file names in RFC 2231 parameters.

const maxLine = 76;

// A header value that came from outside (an incoming mail, a typed field) must not be able to
// start a header or a part of its own.
function stripLineBreaks(value: string): string {
  return value.replace(/[\r\n\0]/g, '');
}

// Folds before a blank: the next line starts with it, so unfolding gives the value back as it was.
function fold(line: string): string {
  const pieces = line.match(/[ \t]*[^ \t]+|[ \t]+$/g) ?? [line];
  const lines: string[] = [];
  let current = '';
  for (const piece of pieces) {
    if (current !== '' && current.length + piece.length > maxLine && /^[ \t]/.test(piece)) {
      lines.push(current);
      current = piece;
    } else current += piece;
  }
  lines.push(current);
  return lines.join('\r\n');
}

const plainText = /^[\x20-\x7e\t]*$/;

// Encoded words of at most 39 UTF-8 bytes each (64 characters), whole characters only.
function encodedWords(text: string): string {
  const words: string[] = [];
  const encoder = new TextEncoder();
  let chunk = '';
  let size = 0;
  for (const char of text) {
    const bytes = encoder.encode(char).length;
    if (size + bytes > 39) {
      words.push(chunk);
      chunk = '';
      size = 0;
    }
    chunk += char;
    size += bytes;
  }
  words.push(chunk);
  return words.map((word) => `=?UTF-8?B?${utf8ToBase64(word)}?=`).join(' ');
}

// A header of free text (Subject). It is written as encoded words when it is not plain ASCII,
// when it holds "=?" (a reader would decode it), or when a word is too long to fold.
export function textHeader(name: string, value: string): string {
  const clean = stripLineBreaks(value);
  const folded = fold(`${name}: ${clean}`);
  const fits = folded.split('\r\n').every((line) => line.length <= maxLine);
  if (plainText.test(clean) && !clean.includes('=?') && fits) return folded;
  return fold(`${name}: ${encodedWords(clean)}`);
}

// A header of ids or tokens (In-Reply-To, References): folded only.
export function headerLine(name: string, value: string): string {
  return fold(`${name}: ${stripLineBreaks(value)}`);
}

// Splits an address list at the commas outside quotes, angle brackets and comments.
export function splitAddresses(list: string): string[] {
  const out: string[] = [];
  let current = '';
  let quoted = false;
  let angle = 0;
  let comment = 0;
  for (let i = 0; i < list.length; i++) {
    const char = list[i];
    if (quoted && char === '\\' && i + 1 < list.length) {
      current += char + list[++i];
      continue;
    }
    if (char === '"' && comment === 0) quoted = !quoted;
    else if (!quoted) {
      if (char === '<') angle++;
      else if (char === '>' && angle > 0) angle--;
      else if (char === '(') comment++;
      else if (char === ')' && comment > 0) comment--;
      else if (char === ',' && angle === 0 && comment === 0) {
        out.push(current);
        current = '';
        continue;
      }
    }
    current += char;
  }
  out.push(current);
  return out.map((address) => address.trim()).filter((address) => address !== '');
}

const namedAddress = /^(.*?)\s*(<[^<>]*>)$/s;

function unquote(name: string): string {
  const quoted = /^"(.*)"$/s.exec(name);
  return quoted ? quoted[1].replace(/\\(.)/gs, '$1') : name;
}

// RFC 5322 atoms and the blanks between them: a name that needs no quotes.
const atomPhrase = /^[A-Za-z0-9!#$%&'*+\-/=?^_`{|}~ \t]*$/;

// A display name that is not plain ASCII becomes encoded words, one with a special character
// ("John Q. Public", as an incoming From may hold it) a quoted string; the rest stays as typed.
function encodeAddress(address: string): string {
  const match = namedAddress.exec(address);
  if (!match) return address;
  const [, name, addr] = match;
  if (!plainText.test(name)) return `${encodedWords(unquote(name))} ${addr}`;
  if (atomPhrase.test(name) || /^"(?:[^"\\]|\\.)*"$/s.test(name)) return address;
  return `"${name.replace(/["\\]/g, (c) => `\\${c}`)}" ${addr}`;
}

// An address header (To, Cc, Bcc): one address after another, no empty entries.
export function addressHeader(name: string, value: string): string {
  const addresses = splitAddresses(stripLineBreaks(value)).map(encodeAddress);
  return fold(`${name}: ${addresses.join(', ')}`);
}

// RFC 2231 attr-char: what a parameter value may hold unescaped.
const attrChar = /^[A-Za-z0-9!#$&+\-.^_`|~]$/;

function percentEncoded(char: string): string {
  if (attrChar.test(char)) return char;
  return Array.from(
    new TextEncoder().encode(char),
    (byte) => `%${byte.toString(16).toUpperCase().padStart(2, '0')}`,
  ).join('');
}

// A file name parameter: quoted as it is when it is short plain ASCII with no `"` or `\`, else in
// RFC 2231 pieces (`name*0*=UTF-8''…; name*1*=…`) of whole characters, each on a line of its own
// once the header is folded.
export function fileNameParams(param: string, fileName: string): string {
  const clean = stripLineBreaks(fileName);
  if (/^[\x20-\x7e]*$/.test(clean) && !/["\\]/.test(clean) && clean.length <= 50)
    return `${param}="${clean}"`;
  const pieces: string[] = [];
  let current = "UTF-8''";
  for (const char of clean) {
    const encoded = percentEncoded(char);
    if (current.length + encoded.length > 50) {
      pieces.push(current);
      current = '';
    }
    current += encoded;
  }
  pieces.push(current);
  if (pieces.length === 1) return `${param}*=${pieces[0]}`;
  return pieces.map((piece, i) => `${param}*${i}*=${piece}`).join('; ');
}

// A header whose value is a type and parameters (Content-Type, Content-Disposition).
export function parameterHeader(name: string, value: string, params: readonly string[]): string {
  return fold([`${name}: ${value}`, ...params].join('; '));
}
