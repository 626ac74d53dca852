// Text helpers of the thread rows: the list's short date, the domain of an address, the domain a
// favicon is asked for, and the sender's initials.
import { origin } from '../shell/bridge';
import { initialsOf } from '../shell/initials';
import type { ThreadSummary } from './model/types';

const dayMs = 86_400_000;

// One formatter per kind of date, made when first asked for: WebKit builds a new formatter for every
// toLocaleDateString call, which made a list of a thousand rows take a second to draw.
const shortDateFormats = {
  time: { hour: 'numeric', minute: '2-digit' },
  weekday: { weekday: 'short' },
  day: { month: 'short', day: 'numeric' },
} satisfies Record<string, Intl.DateTimeFormatOptions>;
const shortDateFormatters = new Map<keyof typeof shortDateFormats, Intl.DateTimeFormat>();

function shortDate(kind: keyof typeof shortDateFormats, date: Date): string {
  let formatter = shortDateFormatters.get(kind);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(undefined, shortDateFormats[kind]);
    shortDateFormatters.set(kind, formatter);
  }
  return formatter.format(date);
}

// Whole 24-hour periods decide, not calendar days; a date in the future counts as this week.
export function formatShortDate(date: Date, now = Date.now()): string {
  const days = Math.floor((now - date.getTime()) / dayMs);
  if (days === 0) return shortDate('time', date);
  if (days === 1) return 'Yesterday';
  if (days < 7) return shortDate('weekday', date);
  return shortDate('day', date);
}

export function emailDomain(address: string): string {
  // A quoted local part may hold "@": the domain starts after its closing quote.
  const local = /^"(?:[^"\\]|\\.)*"/.exec(address)?.[0].length ?? 0;
  const at = address.indexOf('@', local);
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

export function senderInitials(thread: ThreadSummary): string {
  return initialsOf(thread.sender.name || thread.sender.email || thread.subject);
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

// Favicon addresses that failed to load in this page. A row of such a domain shows its initials at
// once: each of a thousand rows drawn again otherwise asked, failed and drew itself a second time.
const failedFavicons = new Set<string>();
export const faviconFailed = (src: string): boolean => failedFavicons.has(src);
export function markFaviconFailed(src: string): void {
  failedFavicons.add(src);
}
