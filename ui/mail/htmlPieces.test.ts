import { describe, expect, it } from 'vitest';
import {
  bodyPieceChars,
  framePieces,
  htmlPieces,
  laterPieceChars,
  openingPieceChars,
  openingPieces,
} from './htmlPieces';

const tables = (count: number) =>
  Array.from({ length: count }, (_, i) => `<table><tr><td>${i}</td></tr></table>`).join('');

describe('htmlPieces', () => {
  it.each([
    ['a short body', '<p>Hello</p>', 100],
    ['a body of exactly the size', 'x'.repeat(100), 100],
    ['many small tables', tables(500), 1000],
    ['text without any tag', 'plain '.repeat(1000), 256],
    ['one tag longer than a piece', `<p title="${'t'.repeat(300)}">x</p>${tables(5)}`, 100],
    ['emoji across every cut', '😀'.repeat(500), 101],
  ])('%s: pieces join to the body, none longer than the size', (_name, html, size) => {
    const pieces = htmlPieces(html, size);
    expect(pieces.join('')).toBe(html);
    for (const piece of pieces) {
      expect(piece.length).toBeGreaterThan(0);
      expect(piece.length).toBeLessThanOrEqual(size);
    }
  });

  it('cuts a marked-up body only before a tag', () => {
    const pieces = htmlPieces(tables(500), 1000);
    expect(pieces.length).toBeGreaterThan(1);
    for (const piece of pieces.slice(1)) expect(piece.startsWith('<')).toBe(true);
    for (const piece of pieces) expect(piece.lastIndexOf('<') < piece.lastIndexOf('>')).toBe(true);
  });

  it('keeps a piece at least half full when its only tag comes early', () => {
    const [first] = htmlPieces(`<p>${'x'.repeat(1000)}`, 100);
    expect(first).toBe(`<p>${'x'.repeat(97)}`);
  });

  it('never splits a character made of two UTF-16 units', () => {
    for (const piece of htmlPieces('a' + '😀'.repeat(500), 100)) {
      expect(piece).not.toMatch(/^[\uDC00-\uDFFF]|[\uD800-\uDBFF]$/);
    }
  });
});

describe('framePieces', () => {
  it.each([
    ['a body of one piece', tables(100)],
    ['a body a little over one piece', tables(Math.ceil(bodyPieceChars / 30) + 10)],
    ['a body of many pieces', tables(20_000)],
  ])('%s: the first piece as shown, then smaller ones, joining to the body', (_name, html) => {
    const [first, ...rest] = framePieces(html);
    expect(first).toBe(htmlPieces(html)[0]);
    expect([first, ...rest].join('')).toBe(html);
    expect(rest.length).toBeGreaterThanOrEqual(
      Math.ceil((html.length - first.length) / laterPieceChars),
    );
    for (const piece of rest) expect(piece.length).toBeLessThanOrEqual(laterPieceChars);
  });
});

describe('openingPieces', () => {
  const first = htmlPieces(tables(20_000))[0];

  it.each([
    ['a whole body stays one part', first, false, 1],
    ['a clipped body opens small, the rest in later-piece parts', first, true, 2],
    ['a clipped body shorter than an opening part', tables(10), true, 1],
  ])('%s', (_name, piece, clipped, fewestParts) => {
    const [head, ...rest] = openingPieces(piece, clipped);
    expect([head, ...rest].join('')).toBe(piece);
    expect(rest.length + 1).toBeGreaterThanOrEqual(fewestParts);
    if (!clipped) expect(rest).toEqual([]);
    else expect(head.length).toBeLessThanOrEqual(openingPieceChars);
    for (const part of rest) {
      expect(part.length).toBeLessThanOrEqual(laterPieceChars);
      expect(part.startsWith('<')).toBe(true);
    }
  });
});
