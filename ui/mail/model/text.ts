// Small text helpers shared by the mail model. "Trim" everywhere in mail means the Unicode
// White_Space property: String.prototype.trim strips U+FEFF (not white space) and keeps U+0085 (is).
const edgeWhiteSpace = /^\p{White_Space}+|\p{White_Space}+$/gu;

export function trimWs(text: string): string {
  return text.replace(edgeWhiteSpace, '');
}

export function trimEndWs(text: string): string {
  return text.replace(/\p{White_Space}+$/u, '');
}

// Escapes text for use as HTML text content (not for attribute values).
export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// Each line becomes one paragraph, an empty line a paragraph holding only a line break, the way
// the editor writes them; the lines must already be HTML text.
export function paragraphsFromLines(lines: readonly string[]): string {
  return lines.map((line) => (line === '' ? '<p><br></p>' : `<p>${line}</p>`)).join('');
}
