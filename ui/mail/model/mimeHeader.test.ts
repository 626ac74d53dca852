import { describe, expect, it } from 'vitest';
import {
  addressHeader,
  fileNameParams,
  headerLine,
  parameterHeader,
  textHeader,
} from './mimeHeader';

const words = (n: number) => Array.from({ length: n }, (_, i) => `word${i}`).join(' ');
const longest = (header: string) => Math.max(...header.split('\r\n').map((line) => line.length));

describe('header lines', () => {
  it.each([
    [
      'a line break cannot start a header',
      'Hi\r\nBcc: spy@evil.example',
      'Subject: HiBcc: spy@evil.example',
    ],
    ['NUL is dropped', 'a\0b', 'Subject: ab'],
    ['empty', '', 'Subject: '],
    ['non-ASCII', 'Grüße', 'Subject: =?UTF-8?B?R3LDvMOfZQ==?='],
    [
      'text a reader would decode',
      'see =?UTF-8?B?eA==?=',
      'Subject: =?UTF-8?B?c2VlID0/VVRGLTg/Qj9lQT09Pz0=?=',
    ],
  ])('textHeader: %s', (_name, value, expected) =>
    expect(textHeader('Subject', value)).toBe(expected),
  );

  it('folds long ASCII text at blanks, and unfolding gives it back', () => {
    const value = `${words(30)}  two blanks`;
    const header = textHeader('Subject', value);
    expect(header.split('\r\n').length).toBeGreaterThan(2);
    expect(longest(header)).toBeLessThanOrEqual(76);
    expect(header.replace(/\r\n/g, '')).toBe(`Subject: ${value}`);
  });

  it('writes a word too long to fold, and long non-ASCII text, as encoded words on short lines', () => {
    for (const value of ['x'.repeat(120), 'Grüße aus Köln, 日本の会議について 😀 '.repeat(5)]) {
      const header = textHeader('Subject', value);
      expect(longest(header)).toBeLessThanOrEqual(76);
      const encoded = header.slice('Subject: '.length).split(/\r\n /);
      const decoded = encoded.map((word) => {
        const base64 = /^=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=$/.exec(word)![1];
        return Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      });
      // Each word holds whole characters: each decodes on its own.
      const text = decoded.map((bytes) => new TextDecoder('utf-8', { fatal: true }).decode(bytes));
      expect(text.join('')).toBe(value);
    }
  });

  it.each([
    ['a name with a comma stays one address', '"Doe, John" <j@x.com>', 'To: "Doe, John" <j@x.com>'],
    ['empty entries are dropped', ' a@x.com, ,b@x.com, ', 'To: a@x.com, b@x.com'],
    ['a non-ASCII name is encoded', 'Jérôme <j@x.com>', 'To: =?UTF-8?B?SsOpcsO0bWU=?= <j@x.com>'],
    [
      'a name with a period is quoted',
      'John Q. Public <j@x.com>',
      'To: "John Q. Public" <j@x.com>',
    ],
    ['a name of atoms is not', "O'Brien <o@x.com>", "To: O'Brien <o@x.com>"],
    ['a half-quoted name is quoted whole', '"A" B\\ <a@x.com>', 'To: "\\"A\\" B\\\\" <a@x.com>'],
    [
      'a quoted non-ASCII name is unquoted first',
      '"Zoë \\"Z\\", Ünal" <z@x.com>',
      'To: =?UTF-8?B?Wm/DqyAiWiIsIMOcbmFs?= <z@x.com>',
    ],
    [
      'commas inside brackets and comments',
      'a@x.com (me, really), <b,c@x.com>',
      'To: a@x.com (me, really), <b,c@x.com>',
    ],
  ])('addressHeader: %s', (_name, value, expected) =>
    expect(addressHeader('To', value)).toBe(expected),
  );

  it('folds a long address list between addresses', () => {
    const list = Array.from({ length: 8 }, (_, i) => `Person ${i} <person${i}@example.com>`).join(
      ', ',
    );
    const header = addressHeader('Cc', list);
    expect(longest(header)).toBeLessThanOrEqual(76);
    expect(header.replace(/\r\n/g, '')).toBe(`Cc: ${list}`);
  });

  it('folds ids between ids', () => {
    const ids = Array.from(
      { length: 5 },
      (_, i) => `<message-${i}-abcdefghij@mail.example.com>`,
    ).join(' ');
    const header = headerLine('References', ids);
    expect(
      header
        .split('\r\n')
        .slice(1)
        .every((line) => /^ <message-\d/.test(line)),
    ).toBe(true);
    expect(header.replace(/\r\n/g, '')).toBe(`References: ${ids}`);
  });

  it.each([
    ['plain.txt', 'filename="plain.txt"'],
    ['with blank & symbols!.pdf', 'filename="with blank & symbols!.pdf"'],
    ['résumé.pdf', "filename*=UTF-8''r%C3%A9sum%C3%A9.pdf"],
    ['a"b.txt', "filename*=UTF-8''a%22b.txt"],
    ['back\\slash', "filename*=UTF-8''back%5Cslash"],
    ['tab\there', "filename*=UTF-8''tab%09here"],
    ['line\r\nbreak', 'filename="linebreak"'],
    [
      `${'é'.repeat(10)}.txt`,
      "filename*0*=UTF-8''%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9; filename*1*=%C3%A9%C3%A9%C3%A9.txt",
    ],
  ])('fileNameParams(%j)', (name, expected) =>
    expect(fileNameParams('filename', name)).toBe(expected),
  );

  it('puts each piece of a long file name on a line of its own', () => {
    const header = parameterHeader('Content-Disposition', 'attachment', [
      fileNameParams('filename', `${'Übersicht '.repeat(12)}.pdf`),
    ]);
    expect(header.split('\r\n').length).toBeGreaterThan(3);
    expect(longest(header)).toBeLessThanOrEqual(76);
  });
});
