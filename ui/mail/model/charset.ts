// UTF-7's labels: no WHATWG decoder reads it, mail still names it.
const utf7Labels = new Set(['utf-7', 'unicode-1-1-utf-7', 'csutf7', 'csunicode11utf7']);

// Bytes in a charset that mail names (a part's Content-Type, an encoded word). Returns undefined for
// a label the platform's decoder refuses (unknown, or one the WHATWG table maps to "replacement").
export function decodeCharset(bytes: Uint8Array, charset: string): string | undefined {
  if (utf7Labels.has(charset.trim().toLowerCase())) return decodeUtf7(bytes);
  let decoder: TextDecoder;
  try {
    decoder = new TextDecoder(charset);
  } catch {
    return undefined;
  }
  if (decoder.encoding === 'windows-1252') return decodeWindows1252(bytes);
  return decoder.decode(bytes);
}

// windows-1252 (also the meaning of iso-8859-1 and us-ascii labels) for 0x80–0x9F. Node 20's
// decoder reads those bytes as Latin-1 controls, so the table is applied here for every platform;
// the five bytes the charset lacks are U+FFFD, as careful readers show them, not invisible
// controls. The other bytes are Latin-1 everywhere.
const windows1252High =
  '\u20ac\ufffd\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\ufffd\u017d\ufffd' +
  '\ufffd\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\ufffd\u017e\u0178';

function decodeWindows1252(bytes: Uint8Array): string {
  let text = '';
  for (const byte of bytes)
    text += byte >= 0x80 && byte < 0xa0 ? windows1252High[byte - 0x80] : String.fromCharCode(byte);
  return text;
}

const base64Digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

// RFC 2152: "+" opens a run of base64 holding UTF-16 units, ended by any other byte ("-" is
// absorbed); "+-" is "+". Bits left over at a run's end are dropped.
function decodeUtf7(bytes: Uint8Array): string {
  const units: number[] = [];
  for (let i = 0; i < bytes.length;) {
    const byte = bytes[i++];
    if (byte !== 0x2b) {
      units.push(byte);
      continue;
    }
    if (bytes[i] === 0x2d) {
      units.push(0x2b);
      i++;
      continue;
    }
    let value = 0;
    let bits = 0;
    for (; i < bytes.length; i++) {
      const digit = base64Digits.indexOf(String.fromCharCode(bytes[i]));
      if (digit === -1) break;
      value = ((value << 6) | digit) & 0x3fffff;
      bits += 6;
      if (bits >= 16) {
        bits -= 16;
        units.push((value >> bits) & 0xffff);
      }
    }
    if (bytes[i] === 0x2d) i++;
  }
  let text = '';
  for (let at = 0; at < units.length; at += 8192)
    text += String.fromCharCode(...units.slice(at, at + 8192));
  return text;
}

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

// Bytes of an unknown charset (`unknown-8bit`, a label the platform refuses, none at all): UTF-8
// when they are valid UTF-8, else windows-1252, which reads every byte.
function decodeUnknown(bytes: Uint8Array): string {
  try {
    return strictUtf8.decode(bytes);
  } catch {
    return decodeWindows1252(bytes);
  }
}

// Labels of US-ASCII, which mailers put on UTF-8 text too.
const asciiLabels = new Set(['us-ascii', 'ascii', 'ansi_x3.4-1968', 'iso646-us', 'csascii']);

// Decoders write one U+FFFD per byte they cannot read; a run of them reads as one.
const replacementRuns = /\ufffd{2,}/g;

// Text bytes in the charset mail names for them. A label the platform refuses, none, or US-ASCII
// (whose bytes are all valid UTF-8 when they are ASCII) is read as an unknown charset.
export function decodeText(bytes: Uint8Array, charset: string | undefined): string {
  const label = charset?.trim().toLowerCase() ?? '';
  const text =
    label === '' || asciiLabels.has(label)
      ? decodeUnknown(bytes)
      : (decodeCharset(bytes, label) ?? decodeUnknown(bytes));
  return text.replace(replacementRuns, '\ufffd');
}

// ISO-2022-* and UTF-7 shift in and out of their sets with escapes: a run of their bytes cut
// from two encoded words reads with a fault between them, so each word is read alone.
export function isStatefulCharset(charset: string): boolean {
  const label = charset.trim().toLowerCase();
  return label.startsWith('iso-2022-') || label.startsWith('csiso2022') || utf7Labels.has(label);
}
