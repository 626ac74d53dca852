// Quoted-printable (RFC 2045) for the text parts of outgoing mail: UTF-8, CR LF line ends,
// encoded lines of at most 76 characters. A character's =XX group is never cut by a soft break,
// nor are the bytes of one character spread over two lines. Trailing blanks are encoded (relays
// strip them), and so are a line's leading "." and the "F" of a leading "From " (relays
// dot-stuff the one and quote the other).

const maxLine = 76;

const hex = (byte: number) => `=${byte.toString(16).toUpperCase().padStart(2, '0')}`;

// Writes a lone surrogate as U+FFFD.
const utf8 = new TextEncoder();

function encodeChar(char: string): string {
  const code = char.codePointAt(0)!;
  if (code === 0x3d) return '=3D';
  if ((code >= 0x21 && code <= 0x7e) || code === 0x20 || code === 0x09) return char;
  return Array.from(utf8.encode(char), hex).join('');
}

function encodeLine(line: string, out: string[]): void {
  // By code point: one character's bytes stay on one line.
  const chars = Array.from(line);
  let current = '';
  for (let i = 0; i < chars.length; i++) {
    const last = i === chars.length - 1;
    let token = encodeChar(chars[i]);
    if (last && (token === ' ' || token === '\t')) token = hex(token.charCodeAt(0));
    if (
      current === '' &&
      (token === '.' || (token === 'F' && chars.slice(i + 1, i + 5).join('') === 'rom '))
    )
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
