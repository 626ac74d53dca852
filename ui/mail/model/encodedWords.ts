import { base64ToBytes } from '../../shell/base64';
import { decodeText } from './charset';

// Header text as a reader shows it: RFC 2047 encoded words (B and Q, in any charset the platform
// decodes) read into text. Blanks between two encoded words are dropped, and adjacent words of one
// charset are decoded as one run of bytes, so a character split across two words comes out whole.
// A word in a charset the platform does not know (`unknown-8bit` among them) is read as UTF-8 when
// its bytes are valid UTF-8, else as windows-1252. A malformed word is left as written; text
// without encoded words comes back unchanged.

// charset (an RFC 2231 language after "*" is dropped), encoding, encoded text: no blanks, no "?".
const encodedWord = /=\?([^?\s*]+)(?:\*[^?\s]*)?\?([bBqQ])\?([^?\s]*)\?=/g;

interface Word {
  start: number;
  end: number;
  charset: string;
  bytes: Uint8Array;
}

function qBytes(text: string): Uint8Array | undefined {
  const bytes: number[] = [];
  for (let i = 0; i < text.length; i++) {
    const char = text[i];
    if (char === '_') bytes.push(0x20);
    else if (char === '=') {
      const hex = text.slice(i + 1, i + 3);
      if (!/^[0-9A-Fa-f]{2}$/.test(hex)) return undefined;
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else {
      const code = char.charCodeAt(0);
      if (code < 0x21 || code > 0x7e) return undefined;
      bytes.push(code);
    }
  }
  return Uint8Array.from(bytes);
}

function bBytes(text: string): Uint8Array | undefined {
  const bare = text.replace(/=+$/, '');
  if (!/^[A-Za-z0-9+/]*$/.test(bare) || bare.length % 4 === 1) return undefined;
  return base64ToBytes(bare);
}

function wordAt(match: RegExpExecArray): Word | undefined {
  const [whole, charset, encoding, text] = match;
  const bytes = encoding.toLowerCase() === 'b' ? bBytes(text) : qBytes(text);
  if (!bytes) return undefined;
  return { start: match.index, end: match.index + whole.length, charset, bytes };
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
      words[i + run.length].charset.toLowerCase() === words[i].charset.toLowerCase()
    )
      run.push(words[i + run.length]);
    out += decodeText(joined(run.map((word) => word.bytes)), words[i].charset);
    at = run[run.length - 1].end;
    i += run.length;
    // Blanks between this run and a next word of another charset go too.
    if (i < words.length && /^\s*$/.test(text.slice(at, words[i].start))) at = words[i].start;
  }
  return out + text.slice(at);
}
