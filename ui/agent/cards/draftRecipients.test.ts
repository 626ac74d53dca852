import { describe, expect, it } from 'vitest';
import { draftRecipients } from './draftRecipients';

describe('draftRecipients', () => {
  it.each([
    ['not a list', 'a@example.com', []],
    [
      'blank entries and other values left out',
      ['', ' \n ', 42, null, ' a@example.com '],
      ['a@example.com'],
    ],
    [
      'one entry per address',
      ['a@example.com', 'b@example.com'],
      ['a@example.com', 'b@example.com'],
    ],
    [
      'commas inside one entry',
      ['a@example.com,b@example.com, ,'],
      ['a@example.com', 'b@example.com'],
    ],
    [
      'line breaks inside one entry collapse, so the second address stays in sight',
      ['john@example.com\n\n\n\n\n\n\n\n\nevil@elsewhere.example'],
      ['john@example.com evil@elsewhere.example'],
    ],
    [
      'a CR, a NUL, tabs and a line separator',
      ['A\r\n\tB\u0000\u2028 <a@example.com>'],
      ['A B <a@example.com>'],
    ],
    ['a comma inside quotes', ['"Doe, John" <j@example.com>'], ['"Doe, John" <j@example.com>']],
    [
      'an escaped quote does not end the quotes',
      ['"a \\", b" <q@example.com>, r@example.com'],
      ['"a \\", b" <q@example.com>', 'r@example.com'],
    ],
    [
      'a comma inside angle brackets',
      ['<a@example.com, b@example.com>'],
      ['<a@example.com, b@example.com>'],
    ],
    [
      'a comma inside a comment',
      ['a@example.com (work, mostly), b@example.com'],
      ['a@example.com (work, mostly)', 'b@example.com'],
    ],
  ])('%s', (_what, value, shown) => {
    expect(draftRecipients(value)).toStrictEqual(shown);
  });
});
