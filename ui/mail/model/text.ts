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

// Lines as the editor's paragraphs, every blank line an empty paragraph of its own, so a run of
// them stays as long as it was; the lines between are one paragraph joined by line breaks, so the
// text part written from it reads as the lines did. The lines must already be HTML text.
export function lineParagraphs(lines: readonly string[]): string {
  let html = '';
  let open: string[] = [];
  const close = () => {
    if (open.length > 0) html += `<p>${open.join('<br>')}</p>`;
    open = [];
  };
  for (const line of lines) {
    if (trimWs(line) !== '') open.push(line);
    else {
      close();
      html += '<p><br></p>';
    }
  }
  close();
  return html;
}

// Lines as one block of paragraphs: a blank line (or a run of them) ends a paragraph, and the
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

// The few named references Gmail writes into a snippet, and those a mail's own text commonly
// carries; any other name is left as written.
const namedReferences = new Map<string, string>(
  Object.entries({
    amp: '&',
    lt: '<',
    gt: '>',
    quot: '"',
    apos: "'",
    nbsp: '\u00a0',
    copy: '\u00a9',
    reg: '\u00ae',
    trade: '\u2122',
    hellip: '\u2026',
    ndash: '\u2013',
    mdash: '\u2014',
    lsquo: '\u2018',
    rsquo: '\u2019',
    ldquo: '\u201c',
    rdquo: '\u201d',
    euro: '\u20ac',
  }),
);

const characterReference = /&(?:#(\d{1,8})|#[xX]([0-9a-fA-F]{1,7})|([A-Za-z]{2,8}));/g;

function codePointText(codePoint: number): string {
  const usable =
    codePoint > 0 && codePoint <= 0x10ffff && !(codePoint >= 0xd800 && codePoint <= 0xdfff);
  return String.fromCodePoint(usable ? codePoint : 0xfffd);
}

// Gmail's snippets are HTML-escaped text. This reads their character references back into the
// characters they stand for, as plain text: nothing is parsed as HTML, so "&lt;b&gt;" is "<b>".
export function snippetText(snippet: string): string {
  return snippet.replace(
    characterReference,
    (whole: string, decimal?: string, hex?: string, name?: string) => {
      if (decimal !== undefined) return codePointText(Number(decimal));
      if (hex !== undefined) return codePointText(parseInt(hex, 16));
      return namedReferences.get(name!) ?? whole;
    },
  );
}
