import { describe, expect, it } from 'vitest';
import {
  chipName,
  joinRecipients,
  namedAddress,
  recipientAddress,
  recipientDisplayName,
  splitRecipients,
  withContactName,
} from './recipients';

const contacts = [
  { email: 'j@x.com', name: 'Doe, John', lastUsed: 2 },
  { email: 'ann@x.com', name: 'Ann Lee', lastUsed: 1 },
  { email: 'bare@x.com', name: '', lastUsed: 0 },
];

describe('splitRecipients', () => {
  it.each([
    ['"Doe, John" <j@x.com>, b@c.d, ty', ['"Doe, John" <j@x.com>', 'b@c.d'], 'ty'],
    ['"A \\"B\\"" <a@b.c>, ', ['"A \\"B\\"" <a@b.c>'], ''],
    ['"A \\", B" <a@b.c>,x', ['"A \\", B" <a@b.c>'], 'x'],
    ['a@b.c, "Doe, J', ['a@b.c'], '"Doe, J'],
    ['Odd <a,b@c.d>, e', ['Odd <a,b@c.d>'], 'e'],
    [' , ,a@b.c,\u00a0 typed ', ['a@b.c'], 'typed '],
    ['', [], ''],
  ])('%j gives chips %j and typed %j', (text, chips, typed) => {
    const split = splitRecipients(text);
    expect(split).toStrictEqual({ chips, typed });
    expect(splitRecipients(joinRecipients(split.chips, split.typed))).toStrictEqual(split);
  });

  it('joins chips with a trailing separator, and typed text alone without one', () => {
    expect(joinRecipients(['a@b.c', '"Doe, John" <j@x.com>'], '')).toBe(
      'a@b.c, "Doe, John" <j@x.com>, ',
    );
    expect(joinRecipients([], 'ann')).toBe('ann');
  });
});

describe('names of addresses', () => {
  it.each([
    ['Ann Lee', 'Ann Lee <a@b.c>'],
    ['Zoë Ñandú', 'Zoë Ñandú <a@b.c>'],
    ['Doe, John', '"Doe, John" <a@b.c>'],
    ['a@b', '"a@b" <a@b.c>'],
    ['O"Neil', '"O\\"Neil" <a@b.c>'],
    ['x\\y', '"x\\\\y" <a@b.c>'],
    ['Dr. X', '"Dr. X" <a@b.c>'],
    ['<img src=x>', '"<img src=x>" <a@b.c>'],
  ])('namedAddress(%j) is %j and reads back as the name', (name, written) => {
    expect(namedAddress(name, 'a@b.c')).toBe(written);
    expect(chipName(written)).toBe(name);
    expect(recipientAddress(written)).toBe('a@b.c');
    expect(splitRecipients(`${written}, `).chips).toStrictEqual([written]);
  });

  it.each([
    ['"Doe, John" <j@x.com>', 'Doe, John'],
    ['  Ann   <a@b.c>  ', 'Ann'],
    ['J@X.COM\u2003', 'Doe, John'],
    ['bare@x.com', 'bare@x.com'],
    ['<q@x.com>', '<q@x.com>'],
    ['nobody@x.com', 'nobody@x.com'],
  ])('the display name of %j is %j', (chip, name) => {
    expect(recipientDisplayName(chip, contacts)).toBe(name);
  });

  it.each([
    ['J@X.COM', '"Doe, John" <j@x.com>'],
    ['\u00a0ann@x.com\u2003', 'Ann Lee <ann@x.com>'],
    ['bare@x.com', 'bare@x.com'],
    ['Other <j@x.com>', 'Other <j@x.com>'],
    ['ann', 'ann'],
  ])('withContactName(%j) is %j', (text, completed) => {
    expect(withContactName(text, contacts)).toBe(completed);
  });
});
