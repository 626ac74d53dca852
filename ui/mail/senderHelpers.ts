// Text helpers of the thread rows: the list's short date, the domain of an address, the domain a
// favicon is asked for, and the sender's initials.
import { origin } from '../shell/bridge';
import type { ThreadSummary } from './model/types';

const dayMs = 86_400_000;

// Whole 24-hour periods decide, not calendar days; a date in the future counts as this week.
export function formatShortDate(date: Date, now = Date.now()): string {
  const days = Math.floor((now - date.getTime()) / dayMs);
  if (days === 0) return date.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
  if (days === 1) return 'Yesterday';
  if (days < 7) return date.toLocaleDateString(undefined, { weekday: 'short' });
  return date.toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}

export function emailDomain(address: string): string {
  const at = address.indexOf('@');
  if (at === -1) return '';
  const rest = address.slice(at + 1);
  const next = rest.indexOf('@');
  return (next === -1 ? rest : rest.slice(0, next)).toLowerCase().replace(/[>),]+$/, '');
}

const twoPartSuffixes = new Set([
  'com.au',
  'net.au',
  'org.au',
  'co.uk',
  'com.br',
  'co.nz',
  'co.jp',
]);

export function registrableDomain(host: string): string {
  const pieces = host.split('.').filter((piece) => piece !== '');
  if (pieces.length <= 2) return host;
  const lastTwo = pieces.slice(-2).join('.');
  return twoPartSuffixes.has(lastTwo) ? pieces.slice(-3).join('.') : lastTwo;
}

// Unlike the account card's initials, full stops, at signs and hyphens also part words, so an
// address still gives two letters.
export function senderInitials(thread: ThreadSummary): string {
  const source = thread.sender.name || thread.sender.email || thread.subject;
  return source
    .split(/[\s.@-]+/)
    .filter((piece) => piece !== '')
    .map((piece) => piece.charAt(0))
    .join('')
    .slice(0, 2)
    .toUpperCase();
}

// The mail provider's own site, whose icon stands for the tools that act on the mailbox as a whole.
export const mailProviderDomain = 'mail.google.com';

// The one favicon address of rows, tabs and cards; none for an empty domain. Rows ask for the
// registrable domain; `exact` asks for the host as given (cards walk from the domain to the host).
export function faviconUrl(domain: string, { exact = false } = {}): string | null {
  if (domain === '') return null;
  const host = exact ? domain : registrableDomain(domain);
  const query = `domain=${encodeURIComponent(host)}&sz=64`;
  return `${origin('favicon')}/s2/favicons?${query}`;
}
