import { describe, expect, it } from 'vitest';
import { addressListText, readAddressList, readSender } from './addresses';

// Address forms as real mail carries them, new and old; each gives a name and an address.
describe('reading one sender', () => {
  it.each([
    ['John Doe <jdoe@machine.example>', 'John Doe', 'jdoe@machine.example'],
    ['bbb@ddd.com (John X. Doe)', 'John X. Doe', 'bbb@ddd.com'],
    ['<noreply@shop.example>', 'noreply@shop.example', 'noreply@shop.example'],
    ['MAILER DAEMON <>', 'MAILER DAEMON', ''],
    ['plain@example.com', 'plain@example.com', 'plain@example.com'],
    ['"Doe, John" <john@example.com>', 'Doe, John', 'john@example.com'],
    ['"Say \\"hi\\" \\\\ bye" <h@example.com>', 'Say "hi" \\ bye', 'h@example.com'],
    ['  Spaced   Out   <s@example.com>  ', 'Spaced Out', 's@example.com'],
    ['=?utf-8?q?Pep=C3=A9?= Le Pew <pepe@example.com>', 'Pepé Le Pew', 'pepe@example.com'],
    ['"=?iso-8859-1?q?J=F6rg?=" <j@example.de>', 'Jörg', 'j@example.de'],
    ['x@example.com (=?utf-8?b?w4lsw6lvbm9yZQ==?=)', 'Éléonore', 'x@example.com'],
    ['Pete(A nice \\) chap) <pete(his account)@silly.test(his host)>', 'Pete', 'pete@silly.test'],
    ['Mary Smith <@relay.example,@hub.example:mary@example.net>', 'Mary Smith', 'mary@example.net'],
    ['John Doe john@example.com', 'John Doe', 'john@example.com'],
    ['a@example.com b@example.com', 'a@example.com', 'a@example.com'],
    ['"john doe"@example.com', '"john doe"@example.com', '"john doe"@example.com'],
    ['joe . bloggs @ example . com', 'joe.bloggs@example.com', 'joe.bloggs@example.com'],
    ['Trailing <t@example.com> x', 'Trailing', 't@example.com'],
    ['a@b.example <c@d.example>', 'a@b.example', 'c@d.example'],
    ['(only a comment) <c@example.com>', 'c@example.com', 'c@example.com'],
    ['user@[IPv6:2001:db8::1]', 'user@[IPv6:2001:db8::1]', 'user@[IPv6:2001:db8::1]'],
    ['"Unclosed <u@example.com>', '"Unclosed <u@example.com>', '"Unclosed <u@example.com>'],
    ['Open <o@example.com', 'Open', 'o@example.com'],
    ['Team: Ann <ann@example.com>, bob@example.com;', 'Ann', 'ann@example.com'],
    ['undisclosed-recipients:;', 'undisclosed-recipients:;', ''],
    ['', '', ''],
  ])('%j gives name %j and address %j', (header, name, email) => {
    expect(readSender(header)).toEqual({ name, email });
  });
});

// Addresses as they are written: a quoted local part keeps its blanks, the address in angle
// brackets is the last one that holds an addr-spec, a comment names only `addr (Name)`, and a
// lone encoded word is a name with nothing to write to.
describe('addresses as written', () => {
  it.each([
    [
      'a quoted local part with a blank',
      '<"System Administrator"@example.com>',
      '',
      '"System Administrator"@example.com',
    ],
    [
      'a quoted local part holding ">" and "@"',
      'Ops <"a>b@c"@example.com>',
      'Ops',
      '"a>b@c"@example.com',
    ],
    [
      'a bracketed word before the address',
      'John <middle> Doe <jdoe@machine.example>',
      'John <middle> Doe',
      'jdoe@machine.example',
    ],
    [
      'the last of two addresses in brackets',
      'A <a@x.example> <b@x.example>',
      'A <a@x.example>',
      'b@x.example',
    ],
    [
      'a comment after an address in brackets',
      '<cfws@example.com> (CFWS (cfws))',
      '',
      'cfws@example.com',
    ],
    ['a comment before an address in brackets', '(Comment) <c@example.com>', '', 'c@example.com'],
    ['a comment before a bare address', '(Comment) c@example.com', '', 'c@example.com'],
    ['the addr (Name) form', 'c@example.com (Carol)', 'Carol', 'c@example.com'],
    ['a lone encoded word', '=?koi8-r?B?8NLJ18XU?=', 'Привет', ''],
  ])('%s: %j', (_name, header, displayName, email) => {
    expect(readAddressList(header)).toEqual([{ displayName, email }]);
  });

  it.each([
    ['<"System Administrator"@example.com>', '"System Administrator"@example.com'],
    ['Admin <"System Administrator"@example.com>', 'Admin <"System Administrator"@example.com>'],
    ['=?koi8-r?B?8NLJ18XU?=', ''],
  ])('%j is replied to as %j', (header, text) => expect(addressListText(header)).toBe(text));
});

describe('reading an address list', () => {
  it.each([
    [
      'names with commas and escaped quotes, several addresses',
      '"Doe, John" <j@x.example>, "A \\"B\\", C" <abc@x.example>, plain@x.example',
      [
        ['Doe, John', 'j@x.example'],
        ['A "B", C', 'abc@x.example'],
        ['', 'plain@x.example'],
      ],
    ],
    [
      'groups opened into their members, empty groups giving none',
      'Friends: a@x.example, B <b@x.example>;, undisclosed-recipients:;, c@x.example',
      [
        ['', 'a@x.example'],
        ['B', 'b@x.example'],
        ['', 'c@x.example'],
      ],
    ],
    [
      'semicolons between addresses and empty entries',
      'a@x.example; b@x.example, , ;c@x.example',
      [
        ['', 'a@x.example'],
        ['', 'b@x.example'],
        ['', 'c@x.example'],
      ],
    ],
    [
      'commas inside comments, brackets and quotes do not split',
      'a@x.example (me, really), "x, y" <b@x.example>',
      [
        ['me, really', 'a@x.example'],
        ['x, y', 'b@x.example'],
      ],
    ],
    [
      'bare addresses written without commas, beside a named one',
      'a@x.example  b@x.example, Ann ann@x.example, c@x.example d@x.example (Dee)',
      [
        ['', 'a@x.example'],
        ['', 'b@x.example'],
        ['Ann', 'ann@x.example'],
        ['', 'c@x.example'],
        ['', 'd@x.example'],
      ],
    ],
    ['nothing but a comment is no address', '(nobody), ', []],
  ])('%s', (_name, header, expected) => {
    expect(readAddressList(header).map((a) => [a.displayName, a.email])).toEqual(expected);
  });

  it('reads a hostile header within limits', () => {
    const many = Array.from({ length: 5000 }, (_, i) => `p${i}@x.example`).join(', ');
    expect(readAddressList(many)).toHaveLength(1000);
    expect(readAddressList('('.repeat(100_000))).toEqual([]);
    expect(readAddressList('"'.repeat(100_001))[0].email.length).toBeLessThanOrEqual(65_536);
  });

  it.each([
    ['=?utf-8?q?Pep=C3=A9?= Le Pew <pepe@x.example>', 'Pepé Le Pew <pepe@x.example>'],
    ['bbb@ddd.com (John X. Doe)', '"John X. Doe" <bbb@ddd.com>'],
    ['"Doe, John" <j@x.example>, MAILER DAEMON <>', '"Doe, John" <j@x.example>'],
    ['<noreply@shop.example>', 'noreply@shop.example'],
  ])('%j is written back into an address field as %j', (header, text) => {
    expect(addressListText(header)).toBe(text);
  });
});
