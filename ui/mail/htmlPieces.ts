// A mail body in pieces the page can take one task at a time. A cut falls just before the last "<"
// of the second half of a piece, so no piece ends inside a tag of usual length, and never between
// the two halves of a character; the sanitiser closes whatever a piece leaves open.
export const bodyPieceChars = 100_000;
// What the frame adds per task once the whole message is asked for: small enough that cleaning,
// colouring and laying out one piece stays well under a tenth of a second.
export const laterPieceChars = 15_000;

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

export function htmlPieces(html: string, size = bodyPieceChars): string[] {
  const pieces: string[] = [];
  let from = 0;
  while (html.length - from > size) {
    let cut = html.lastIndexOf('<', from + size);
    if (cut <= from + size / 2) {
      cut = from + size;
      if (isHighSurrogate(html.charCodeAt(cut - 1))) cut -= 1;
    }
    pieces.push(html.slice(from, cut));
    from = cut;
  }
  pieces.push(html.slice(from));
  return pieces;
}

// A mail clipped anyway opens with a smaller part of its first piece, so that cleaning and laying
// it out fits one task; the rest of that piece follows at once in later-piece sizes.
export const openingPieceChars = 20_000;

// The first piece in the parts the frame shows it: one part when the piece is the whole body.
export function openingPieces(first: string, clipped: boolean): string[] {
  if (!clipped) return [first];
  const [head, ...rest] = htmlPieces(first, openingPieceChars);
  return rest.length === 0 ? [head] : [head, ...htmlPieces(rest.join(''), laterPieceChars)];
}

// The first piece as shown at first, then the rest in the smaller pieces the frame adds per task.
export function framePieces(html: string): string[] {
  const [first, ...rest] = htmlPieces(html);
  return rest.length === 0 ? [first] : [first, ...htmlPieces(rest.join(''), laterPieceChars)];
}
