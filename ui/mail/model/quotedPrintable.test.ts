import { describe, expect, it } from 'vitest';
import { encodeQuotedPrintable } from './quotedPrintable';

const a = (n: number) => 'a'.repeat(n);

describe('encodeQuotedPrintable', () => {
  it.each([
    ['plain text', 'Hello, world!', 'Hello, world!'],
    ['"=" is encoded', 'a=b', 'a=3Db'],
    ['UTF-8 bytes', 'é日😀', '=C3=A9=E6=97=A5=F0=9F=98=80'],
    ['a lone surrogate', '\ud800x', '=EF=BF=BDx'],
    ['controls', 'a\x00\x7fb', 'a=00=7Fb'],
    ['trailing blanks', 'a  \nb\t\nc ', 'a =20\r\nb=09\r\nc=20'],
    ['a blank-only line', ' ', '=20'],
    ['inner blanks', 'a \tb', 'a \tb'],
    ['a leading dot', '.\n.x\na.b', '=2E\r\n=2Ex\r\na.b'],
    ['a leading "From "', 'From me\nFromage\n From', '=46rom me\r\nFromage\r\n From'],
    ['every line end becomes CR LF', 'a\nb\r\nc\rd\n', 'a\r\nb\r\nc\r\nd\r\n'],
    ['empty', '', ''],
    ['a line of 76 stays whole', a(76), a(76)],
    ['a line of 77 breaks after 75', a(77), `${a(75)}=\r\n${a(2)}`],
    ['a long line', a(200), `${a(75)}=\r\n${a(75)}=\r\n${a(50)}`],
    ['an =XX group ends a line of 76', `${a(72)}=b`, `${a(72)}=3Db`],
    ['=XX groups are not cut', `${a(73)}=b`, `${a(73)}=\r\n=3Db`],
    ['a character is not cut', `${a(72)}éz`, `${a(72)}=\r\n=C3=A9z`],
    ['a four-byte character is not cut', `${a(70)}😀`, `${a(70)}=\r\n=F0=9F=98=80`],
    ['a trailing blank at the break', `${a(75)} `, `${a(75)}=\r\n=20`],
    ['a dot after a soft break', `${a(75)}.b`, `${a(75)}=\r\n=2Eb`],
    ['"From " after a soft break', `${a(75)}From x`, `${a(75)}=\r\n=46rom x`],
    [
      '"From " after a soft break behind an emoji',
      `😀${a(63)}From x`,
      `=F0=9F=98=80${a(63)}=\r\n=46rom x`,
    ],
  ])('%s', (_name, text, encoded) => expect(encodeQuotedPrintable(text)).toBe(encoded));

  it('keeps every line within 76 characters for text of any shape', () => {
    const text = Array.from({ length: 300 }, (_, i) => `${'x'.repeat(i % 90)}=é 日😀\t `).join('');
    const lines = encodeQuotedPrintable(text).split('\r\n');
    expect(Math.max(...lines.map((line) => line.length))).toBeLessThanOrEqual(76);
    expect(lines.every((line) => /^[\x21-\x7e \t]*$/.test(line))).toBe(true);
    expect(lines.every((line) => !/[ \t]$/.test(line))).toBe(true);
  });
});
