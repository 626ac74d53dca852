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

// Lines as the editor's paragraphs: a blank line (or a run of them) ends a paragraph, and the
// lines of one paragraph are joined by line breaks, so the text part written from it reads as
// the lines did. The lines must already be HTML text.
export function paragraphsFromLines(lines: readonly string[]): string {
  const paragraphs: string[][] = [[]];
  for (const line of lines) {
    const current = paragraphs[paragraphs.length - 1];
    if (trimWs(line) !== '') current.push(line);
    else if (current.length > 0) paragraphs.push([]);
  }
  return paragraphs
    .filter((paragraph) => paragraph.length > 0)
    .map((paragraph) => `<p>${paragraph.join('<br>')}</p>`)
    .join('');
}

// A file name from a mail as it may be shown and saved: without control characters, bidi marks
// (which can make "txt.exe" read as "exe.txt") or line and paragraph separators, as the core
// saves it.
const hiddenInFileNames = /[\p{Cc}\u200e\u200f\u202a-\u202e\u2066-\u2069\u2028\u2029]/gu;

export function readableFileName(name: string): string {
  return name.replace(hiddenInFileNames, '');
}
