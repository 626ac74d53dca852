import { base64ToBytes } from '../../shell/base64';
import { decodeText, isStatefulCharset } from './charset';

// Header text as a reader shows it: RFC 2047 encoded words (B and Q, in any charset the platform
// decodes) read into text. Blanks between two encoded words are dropped, and adjacent words of one
// charset are decoded as one run of bytes, so a character split across two words comes out whole;
// words of a charset that shifts state (ISO-2022-*) are decoded one by one, as each is written
// to be. A word in a charset the platform does not know (`unknown-8bit` among them) is read as
// UTF-8 when its bytes are valid UTF-8, else as windows-1252. A raw 8-bit character inside a Q
// word, as mail programs write them, is the byte of that value in the word's charset (one above
// U+00FF is kept as the character it is). A malformed word is left as written; text without
// encoded words comes back unchanged.

// charset (an RFC 2231 language after "*" is dropped), encoding, encoded text: no blanks, no "?".
const encodedWord = /=\?([^?\s*]+)(?:\*[^?\s]*)?\?([bBqQ])\?([^?\s]*)\?=/g;

// A word's content: runs of bytes in its charset, and characters kept as they are.
type Piece = Uint8Array | string;

interface Word {
  start: number;
  end: number;
  charset: string;
  pieces: Piece[];
}

function qPieces(text: string): Piece[] | undefined {
  const pieces: Piece[] = [];
  let bytes: number[] = [];
  for (let i = 0; i < text.length; i++) {
    const char = text[i];
    const code = text.codePointAt(i)!;
    if (char === '_') bytes.push(0x20);
    else if (char === '=') {
      const hex = text.slice(i + 1, i + 3);
      if (!/^[0-9A-Fa-f]{2}$/.test(hex)) return undefined;
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else if (code > 0xff) {
      pieces.push(Uint8Array.from(bytes), String.fromCodePoint(code));
      bytes = [];
      if (code > 0xffff) i++;
    } else if ((code >= 0x21 && code <= 0x7e) || code >= 0x80) bytes.push(code);
    else return undefined;
  }
  pieces.push(Uint8Array.from(bytes));
  return pieces;
}

function bBytes(text: string): Uint8Array | undefined {
  const bare = text.replace(/=+$/, '');
  if (!/^[A-Za-z0-9+/]*$/.test(bare) || bare.length % 4 === 1) return undefined;
  return base64ToBytes(bare);
}

function wordAt(match: RegExpExecArray): Word | undefined {
  const [whole, charset, encoding, text] = match;
  const b = encoding.toLowerCase() === 'b' ? bBytes(text) : undefined;
  const pieces = b ? [b] : encoding.toLowerCase() === 'b' ? undefined : qPieces(text);
  if (!pieces) return undefined;
  return { start: match.index, end: match.index + whole.length, charset, pieces };
}

function joined(runs: readonly Uint8Array[]): Uint8Array {
  const out = new Uint8Array(runs.reduce((size, run) => size + run.length, 0));
  let offset = 0;
  for (const run of runs) {
    out.set(run, offset);
    offset += run.length;
  }
  return out;
}

// The text of a run of words of one charset: adjacent byte runs decoded together.
function runText(words: readonly Word[]): string {
  const charset = words[0].charset;
  let out = '';
  let bytes: Uint8Array[] = [];
  for (const piece of words.flatMap((word) => word.pieces)) {
    if (typeof piece !== 'string') {
      bytes.push(piece);
      continue;
    }
    out += decodeText(joined(bytes), charset) + piece;
    bytes = [];
  }
  return out + decodeText(joined(bytes), charset);
}

const sameRun = (a: Word, b: Word) =>
  a.charset.toLowerCase() === b.charset.toLowerCase() && !isStatefulCharset(a.charset);

export function decodeHeaderText(text: string): string {
  if (!text.includes('=?')) return text;
  const words: Word[] = [];
  for (const match of text.matchAll(encodedWord)) {
    const word = wordAt(match);
    if (word) words.push(word);
  }
  if (words.length === 0) return text;
  let out = '';
  let at = 0;
  let i = 0;
  while (i < words.length) {
    out += text.slice(at, words[i].start);
    // A run: words separated only by blanks, in one charset.
    const run = [words[i]];
    while (
      i + run.length < words.length &&
      /^\s*$/.test(text.slice(run[run.length - 1].end, words[i + run.length].start)) &&
      sameRun(words[i], words[i + run.length])
    )
      run.push(words[i + run.length]);
    out += runText(run);
    at = run[run.length - 1].end;
    i += run.length;
    // Blanks between this run and a next word of another charset go too.
    if (i < words.length && /^\s*$/.test(text.slice(at, words[i].start))) at = words[i].start;
  }
  return out + text.slice(at);
}
