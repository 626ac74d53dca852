// Wake times on the page: presets, the typed-phrase parser, numeric suggestions and the texts that
// name a moment. All times are milliseconds since the epoch; "local" is the platform's time zone.
// Every function takes `now` (and texts a `locale`) so the remind dialog and tests agree on both.
import { trimWs } from './model/text';

const minuteMs = 60_000;
const hourMs = 3_600_000;
const dayMs = 86_400_000;
const weekMs = 604_800_000;

export interface ReminderPreset {
  label: string;
  getWakeAt(now?: number): number;
}

export interface NumericWakeOption {
  label: string;
  wakeAtMs: number;
}

// A moment the core can store: finite and at most 100 years ahead; anything else is no choice.
function bounded(t: number, now: number): number | null {
  const limit = new Date(now);
  limit.setFullYear(limit.getFullYear() + 100);
  return Number.isFinite(t) && t <= limit.getTime() ? Math.round(t) : null;
}

// The local date and time of `now` with the month raised; a day the month lacks runs over.
function addMonths(now: number, months: number): Date {
  const d = new Date(now);
  d.setMonth(d.getMonth() + months);
  return d;
}

function atNine(d: Date): number {
  d.setHours(9, 0, 0, 0);
  return d.getTime();
}

function tomorrowMorning(now: number): number {
  const d = new Date(now);
  d.setDate(d.getDate() + 1);
  return atNine(d);
}

export const reminderPresets: readonly ReminderPreset[] = [
  { label: 'In 1 hour', getWakeAt: (now = Date.now()) => now + hourMs },
  { label: 'In 1 day', getWakeAt: (now = Date.now()) => now + dayMs },
  { label: 'In 1 week', getWakeAt: (now = Date.now()) => now + weekMs },
  { label: 'In 1 month', getWakeAt: (now = Date.now()) => addMonths(now, 1).getTime() },
  { label: 'Tomorrow morning', getWakeAt: (now = Date.now()) => tomorrowMorning(now) },
];

const monthNames: Readonly<Record<string, number>> = {
  jan: 0,
  january: 0,
  feb: 1,
  february: 1,
  mar: 2,
  march: 2,
  apr: 3,
  april: 3,
  may: 4,
  jun: 5,
  june: 5,
  jul: 6,
  july: 6,
  aug: 7,
  august: 7,
  sep: 8,
  september: 8,
  oct: 9,
  october: 9,
  nov: 10,
  november: 10,
  dec: 11,
  december: 11,
};

const unitPattern = /^(\d+)\s*(mins?|minutes?|ho|hours?|da|days?|we|weeks?|mo|mon|mont|months?)$/;

function unitDuration(unit: string): number | 'months' {
  if (unit.startsWith('mi')) return minuteMs;
  if (unit.startsWith('h')) return hourMs;
  if (unit.startsWith('d')) return dayMs;
  if (unit.startsWith('w')) return weekMs;
  return 'months';
}

export function parseWakeTime(text: string, now: number = Date.now()): number | null {
  const phrase = trimWs(text).toLowerCase();
  if (phrase === 'tomorrow') return tomorrowMorning(now);
  const match = unitPattern.exec(phrase);
  if (!match) return parseCalendarDate(phrase, now);
  const count = Number(match[1]);
  if (count === 0) return null;
  const duration = unitDuration(match[2]);
  const t = duration === 'months' ? atNine(addMonths(now, count)) : now + count * duration;
  return bounded(t, now);
}

interface DateParts {
  year?: number;
  month: number; // 1-12
  day: number;
  iso: boolean;
}

function readDateParts(text: string): DateParts | null {
  let m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(text);
  if (m) return { year: Number(m[1]), month: Number(m[2]), day: Number(m[3]), iso: true };
  m = /^([a-z]+)\s+(\d{1,2})(?:\s+(\d{4}))?$/.exec(text);
  if (m) return namedMonth(m[1], m[2], m[3]);
  m = /^(\d{1,2})\s+([a-z]+)(?:\s+(\d{4}))?$/.exec(text);
  if (m) return namedMonth(m[2], m[1], m[3]);
  m = /^(\d{1,2})\/(\d{1,2})(?:\/(\d{2,4}))?$/.exec(text);
  if (!m) return null;
  const a = Number(m[1]);
  const b = Number(m[2]);
  const year =
    m[3] === undefined ? undefined : Number(m[3]) < 100 ? Number(m[3]) + 2000 : Number(m[3]);
  return a > 12 && b <= 12
    ? { year, month: b, day: a, iso: false }
    : { year, month: a, day: b, iso: false };
}

function namedMonth(name: string, day: string, year: string | undefined): DateParts | null {
  const index = monthNames[name];
  if (index === undefined) return null;
  return {
    year: year === undefined ? undefined : Number(year),
    month: index + 1,
    day: Number(day),
    iso: false,
  };
}

// 09:00 local on that date. `setFullYear` rather than the Date constructor, which reads the years
// 0–99 as 1900–1999.
function localNineOn(year: number, month: number, day: number, now: number): Date {
  const d = new Date(now);
  d.setFullYear(year, month - 1, day);
  d.setHours(9, 0, 0, 0);
  return d;
}

function parseCalendarDate(text: string, now: number = Date.now()): number | null {
  const parts = readDateParts(trimWs(text).toLowerCase());
  if (!parts || parts.month < 1 || parts.month > 12 || parts.day < 1 || parts.day > 31) return null;
  let year = parts.year ?? new Date(now).getFullYear();
  if (!parts.iso && localNineOn(year, parts.month, parts.day, now).getTime() <= now) year += 1;
  const moment = localNineOn(year, parts.month, parts.day, now);
  if (moment.getMonth() !== parts.month - 1 || moment.getDate() !== parts.day) return null;
  return bounded(moment.getTime(), now);
}

const plural = (n: number, unit: string) => `${n} ${unit}${n === 1 ? '' : 's'}`;

export function numericWakeOptions(text: string, now: number = Date.now()): NumericWakeOption[] {
  const digits = trimWs(text);
  if (!/^\d+$/.test(digits)) return [];
  const n = Number(digits);
  if (n < 1) return [];
  const options = [
    { label: plural(n, 'hour'), t: now + n * hourMs },
    { label: plural(n, 'day'), t: now + n * dayMs },
    { label: plural(n, 'week'), t: now + n * weekMs },
    { label: plural(n, 'month'), t: atNine(addMonths(now, n)) },
  ];
  const out: NumericWakeOption[] = [];
  for (const option of options) {
    const wakeAtMs = bounded(option.t, now);
    if (wakeAtMs !== null) out.push({ label: option.label, wakeAtMs });
  }
  return out;
}

function localMidnight(t: number): number {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

// Calendar days from today to the moment's day; rounding absorbs a daylight-saving hour.
function calendarDayDistance(t: number, now: number): number {
  return Math.round((localMidnight(t) - localMidnight(now)) / dayMs);
}

function timeOfDay(t: number, locale?: string): string {
  return new Date(t).toLocaleTimeString(locale, { hour: 'numeric', minute: '2-digit' });
}

export function formatWakeDate(t: number, now: number = Date.now(), locale?: string): string {
  const days = calendarDayDistance(t, now);
  const time = timeOfDay(t, locale);
  if (days === 0) return `today at ${time}`;
  if (days === 1) return `tomorrow at ${time}`;
  const date = new Date(t);
  if (days < 7) return `${date.toLocaleDateString(locale, { weekday: 'long' })} at ${time}`;
  const sameYear = date.getFullYear() === new Date(now).getFullYear();
  const day = date.toLocaleDateString(locale, {
    month: 'short',
    day: 'numeric',
    ...(sameYear ? {} : { year: 'numeric' }),
  });
  return `${day} at ${time}`;
}

export function reminderToastText(t: number, now: number = Date.now(), locale?: string): string {
  const delta = t - now;
  const minutes = Math.round(delta / minuteMs);
  if (minutes < 60) return `You'll be reminded in ${plural(minutes, 'minute')}`;
  const hours = Math.round(delta / hourMs);
  if (hours < 24) return `You'll be reminded in ${plural(hours, 'hour')}`;
  const days = Math.round(delta / dayMs);
  // "Tomorrow" only when the moment really is on the next calendar day (30 h from 20:00 is not).
  if (days === 1 && calendarDayDistance(t, now) === 1)
    return `You'll be reminded tomorrow at ${timeOfDay(t, locale)}`;
  if (days <= 7) return `You'll be reminded in ${plural(days, 'day')}`;
  return `You'll be reminded on ${formatWakeDate(t, now, locale)}`;
}
