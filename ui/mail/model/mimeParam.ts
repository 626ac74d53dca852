import { trimWs } from './text';

// Reads one parameter of a MIME header value (RFC 2045): `type/sub; name=token` or
// `name="quoted \" string"`, the name compared ignoring case, the value ending at its `;`.
// Returns undefined when the parameter is absent. Used for the batch boundary, a part's charset
// and Content-Disposition, so quoting and parameter order are read the same way everywhere.
export function mimeParam(value: string, name: string): string | undefined {
  const wanted = name.toLowerCase();
  let i = value.indexOf(';');
  while (i !== -1 && i < value.length) {
    i = skipBlanks(value, i + 1);
    const eq = value.indexOf('=', i);
    if (eq === -1) return undefined;
    const paramName = trimWs(value.slice(i, eq)).toLowerCase();
    const { text, end } = readParamValue(value, skipBlanks(value, eq + 1));
    if (paramName === wanted) return text;
    i = value.indexOf(';', end);
  }
  return undefined;
}

// The value before the first ";" (the type of a Content-Type or Content-Disposition), trimmed and
// lower-cased.
export function mimeValueType(value: string): string {
  const semicolon = value.indexOf(';');
  return trimWs(semicolon === -1 ? value : value.slice(0, semicolon)).toLowerCase();
}

function skipBlanks(text: string, from: number): number {
  let i = from;
  while (
    i < text.length &&
    (text[i] === ' ' || text[i] === '\t' || text[i] === '\r' || text[i] === '\n')
  )
    i++;
  return i;
}

function readParamValue(value: string, start: number): { text: string; end: number } {
  if (value[start] !== '"') {
    const semicolon = value.indexOf(';', start);
    const end = semicolon === -1 ? value.length : semicolon;
    return { text: trimWs(value.slice(start, end)), end };
  }
  let text = '';
  let i = start + 1;
  while (i < value.length && value[i] !== '"') {
    if (value[i] === '\\' && i + 1 < value.length) i++;
    text += value[i];
    i++;
  }
  return { text, end: i + 1 };
}
