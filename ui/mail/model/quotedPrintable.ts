// Quoted-printable (RFC 2045) for the text parts of outgoing mail: UTF-8, CR LF line ends,
// encoded lines of at most 76 characters. A character's =XX group is never cut by a soft break,
// nor are the bytes of one character spread over two lines. Trailing blanks are encoded (relays
// strip them), and so are a line's leading "." and the "F" of a leading "From " (relays
// dot-stuff the one and quote the other).

const maxLine = 76;

const hex = (byte: number) => `=${byte.toString(16).toUpperCase().padStart(2, '0')}`;

// The UTF-8 bytes of one code point; a lone surrogate is written as U+FFFD, as TextEncoder does.
function utf8Bytes(codePoint: number): number[] {
  if (codePoint >= 0xd800 && codePoint <= 0xdfff) return [0xef, 0xbf, 0xbd];
  if (codePoint < 0x80) return [codePoint];
  if (codePoint < 0x800) return [0xc0 | (codePoint >> 6), 0x80 | (codePoint & 0x3f)];
  if (codePoint < 0x10000)
    return [0xe0 | (codePoint >> 12), 0x80 | ((codePoint >> 6) & 0x3f), 0x80 | (codePoint & 0x3f)];
  return [
    0xf0 | (codePoint >> 18),
    0x80 | ((codePoint >> 12) & 0x3f),
    0x80 | ((codePoint >> 6) & 0x3f),
    0x80 | (codePoint & 0x3f),
  ];
}

function encodeChar(char: string): string {
  const code = char.codePointAt(0)!;
  if (code === 0x3d) return '=3D';
  if ((code >= 0x21 && code <= 0x7e) || code === 0x20 || code === 0x09) return char;
  return utf8Bytes(code).map(hex).join('');
}

function encodeLine(line: string, out: string[]): void {
  const chars = Array.from(line);
  let current = '';
  for (let i = 0; i < chars.length; i++) {
    const last = i === chars.length - 1;
    let token = encodeChar(chars[i]);
    if (last && (token === ' ' || token === '\t')) token = hex(token.charCodeAt(0));
    if (current === '' && (token === '.' || (token === 'F' && line.startsWith('rom ', i + 1))))
      token = hex(token.charCodeAt(0));
    // A line that goes on ends in "=", so it holds one character less.
    if (current.length + token.length > (last ? maxLine : maxLine - 1)) {
      out.push(`${current}=`);
      current = '';
      i--;
      continue;
    }
    current += token;
  }
  out.push(current);
}

// `text` with any of CR LF, LF or CR as line ends; the result's line ends are CR LF.
export function encodeQuotedPrintable(text: string): string {
  const out: string[] = [];
  for (const line of text.split(/\r\n|\r|\n/)) encodeLine(line, out);
  return out.join('\r\n');
}
