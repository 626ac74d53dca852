// Bytes in a charset that mail names (a part's Content-Type, an encoded word). Returns undefined for
// a label the platform's decoder refuses (unknown, or one the WHATWG table maps to "replacement").
export function decodeCharset(bytes: Uint8Array, charset: string): string | undefined {
  let decoder: TextDecoder;
  try {
    decoder = new TextDecoder(charset);
  } catch {
    return undefined;
  }
  if (decoder.encoding === 'windows-1252') return decodeWindows1252(bytes);
  return decoder.decode(bytes);
}

// WHATWG's windows-1252 (also the meaning of iso-8859-1 and us-ascii labels) for 0x80–0x9F.
// Node 20's decoder reads those bytes as Latin-1 controls, so the table is applied here for every
// platform; the other bytes are Latin-1 everywhere.
const windows1252High =
  '\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f' +
  '\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178';

function decodeWindows1252(bytes: Uint8Array): string {
  let text = '';
  for (const byte of bytes)
    text += byte >= 0x80 && byte < 0xa0 ? windows1252High[byte - 0x80] : String.fromCharCode(byte);
  return text;
}

const utf8 = new TextDecoder('utf-8');

// Text bytes in the charset mail names for them; none, or one the platform refuses, reads as UTF-8.
export function decodeText(bytes: Uint8Array, charset: string | undefined): string {
  return (charset ? decodeCharset(bytes, charset) : undefined) ?? utf8.decode(bytes);
}
