import { describe, expect, it } from 'vitest';
import { summary } from '../test/mailbox';
import { emailDomain, formatShortDate, registrableDomain, senderInitials } from './senderHelpers';

const now = Date.UTC(2026, 2, 11, 12, 0); // a Wednesday, noon UTC
const hour = 3_600_000;

describe('formatShortDate', () => {
  it.each([
    ['23 hours ago, on the previous day', now - 23 * hour, '1:00 PM'],
    ['25 hours ago', now - 25 * hour, 'Yesterday'],
    ['six days ago', now - 6 * 24 * hour, 'Thu'],
    ['seven days ago', now - 7 * 24 * hour, 'Mar 4'],
    ['five minutes ahead', now + 5 * 60_000, 'Wed'],
  ])('%s', (_what, date, expected) => {
    expect(formatShortDate(new Date(date), now)).toBe(expected);
  });
});

describe('domains', () => {
  it.each([
    ['x.a.co.uk', 'a.co.uk'],
    ['a.co.uk', 'a.co.uk'],
    ['example.com.', 'example.com.'],
    ['a.b.co.za', 'co.za'],
    ['mail.example.com', 'example.com'],
  ])('registrable domain of %s is %s', (host, expected) => {
    expect(registrableDomain(host)).toBe(expected);
  });

  it.each([
    ['Ann <ann@Example.COM>', 'example.com'],
    ['x@a.org),', 'a.org'],
    ['x@a.org;', 'a.org;'],
    ['no address', ''],
    ['"a@b c"@Example.org', 'example.org'],
  ])('domain of %s is %s', (address, expected) => {
    expect(emailDomain(address)).toBe(expected);
  });
});

describe('senderInitials', () => {
  it.each([
    ['Ann Lee', 'a@x.com', 'AL'],
    ['Jean-Luc', 'a@x.com', 'JL'],
    ['Ann', 'a@x.com', 'A'],
    ['', 'first.last@x.com', 'FL'],
    ['', '', ''],
  ])('%j <%s> gives %j', (name, email, expected) => {
    const thread = { ...summary('t', ''), sender: { name, email } };
    expect(senderInitials(thread)).toBe(expected);
  });
});
