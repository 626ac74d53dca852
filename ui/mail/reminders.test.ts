import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  formatWakeDate,
  numericWakeOptions,
  parseWakeTime,
  reminderPresets,
  reminderToastText,
} from './reminders';

// Every table runs in two time zones, switched in this process (Node re-reads TZ when it is set).
// Times are written as local wall-clock text and read in the zone of the running test.
const zones = [
  {
    tz: 'America/New_York',
    januaryOffset: 300,
    springEve: '2026-03-07 20:00',
    autumnEve: '2026-10-31 20:00',
  },
  {
    tz: 'Europe/Berlin',
    januaryOffset: -60,
    springEve: '2026-03-28 20:00',
    autumnEve: '2026-10-24 20:00',
  },
];

function at(wall: string): number {
  const [, y, mo, d, h, mi, s] = /^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d)(?::(\d\d))?$/
    .exec(wall)!
    .map(Number);
  const date = new Date(2000, 0, 1);
  date.setFullYear(y, mo - 1, d);
  date.setHours(h, mi, s || 0, 0);
  return date.getTime();
}

function wall(t: number | null): string | null {
  if (t === null) return null;
  const d = new Date(t);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${String(d.getFullYear()).padStart(4, '0')}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

const june = '2026-06-10 14:30'; // a Wednesday

const phraseRows: [now: string, text: string, expected: string | null][] = [
  [june, 'tomorrow', '2026-06-11 09:00'],
  [june, '  TOMORROW\u00a0', '2026-06-11 09:00'],
  [june, '90 min', '2026-06-10 16:00'],
  [june, '90minutes', '2026-06-10 16:00'],
  [june, '90 mins', '2026-06-10 16:00'],
  [june, '2 ho', '2026-06-10 16:30'],
  [june, '1 da', '2026-06-11 14:30'],
  [june, '2 weeks', '2026-06-24 14:30'],
  [june, '3 mo', '2026-09-10 09:00'],
  [june, '3 months', '2026-09-10 09:00'],
  [june, '2h', null],
  [june, '2 hrs', null],
  [june, 'in 2 days', null],
  [june, '0 days', null],
  [june, '7', null],
  [june, 'dec 25', '2026-12-25 09:00'],
  [june, '25 December 2027', '2027-12-25 09:00'],
  ['2026-12-25 09:30', 'dec 25', '2027-12-25 09:00'],
  [june, 'jun 10', '2027-06-10 09:00'],
  [june, '2026-06-01', '2026-06-01 09:00'],
  [june, '2026-6-1', '2026-06-01 09:00'],
  [june, '0024-01-01', '0024-01-01 09:00'],
  [june, '25/12', '2026-12-25 09:00'],
  [june, '12/25', '2026-12-25 09:00'],
  [june, '3/4', '2027-03-04 09:00'],
  [june, '12/5/24', '2025-12-05 09:00'],
  [june, '12/5/2026', '2026-12-05 09:00'],
  [june, '31 apr', null],
  [june, 'feb 29', null],
  ['2027-06-10 14:30', 'feb 29', '2028-02-29 09:00'],
  [june, 'feb 30 2028', null],
  [june, 'sept 5', null],
  [june, '13/13', null],
  [june, '5/0', null],
  [june, '2026-13-01', null],
  [june, '36500 days', '2126-05-17 14:30'],
  [june, '36600 days', null],
  [june, '99999999 days', null],
  [june, '99999999 months', null],
  [june, '', null],
];

const formatRows: [now: string, moment: string, expected: string][] = [
  [june, '2026-06-10 18:05', 'today at 6:05 PM'],
  [june, '2026-06-11 09:00', 'tomorrow at 9:00 AM'],
  [june, '2026-06-15 09:00', 'Monday at 9:00 AM'],
  [june, '2026-06-08 09:00', 'Monday at 9:00 AM'],
  [june, '2026-06-17 09:00', 'Jun 17 at 9:00 AM'],
  [june, '2027-01-02 09:00', 'Jan 2, 2027 at 9:00 AM'],
];

const hour = 3_600_000;
const toastRows: [now: string, deltaMs: number, expected: string][] = [
  [june, 30_000, "You'll be reminded in 1 minute"],
  [june, 59 * 60_000, "You'll be reminded in 59 minutes"],
  [june, 59.6 * 60_000, "You'll be reminded in 1 hour"],
  [june, 20 * hour, "You'll be reminded in 20 hours"],
  ['2026-06-10 08:00', 30 * hour, "You'll be reminded tomorrow at 2:00 PM"],
  ['2026-06-10 20:00', 30 * hour, "You'll be reminded in 1 day"],
  [june, 72 * hour, "You'll be reminded in 3 days"],
  [june, 7 * 24 * hour, "You'll be reminded in 7 days"],
  [june, 10 * 24 * hour, "You'll be reminded on Jun 20 at 2:30 PM"],
];

describe.each(zones)('wake times in $tz', (zone) => {
  const saved = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = zone.tz;
  });
  afterAll(() => {
    if (saved === undefined) delete process.env.TZ;
    else process.env.TZ = saved;
  });

  it('really runs in that zone', () => {
    expect(new Date(2026, 0, 1).getTimezoneOffset()).toBe(zone.januaryOffset);
  });

  it.each(phraseRows)('at %s, %j → %s', (now, text, expected) => {
    expect(wall(parseWakeTime(text, at(now)))).toBe(expected);
  });

  it.each(formatRows)('at %s, %s is %j', (now, moment, expected) => {
    expect(formatWakeDate(at(moment), at(now), 'en-US')).toBe(expected);
  });

  it.each(toastRows)('at %s, +%d ms says %j', (now, delta, expected) => {
    expect(reminderToastText(at(now) + delta, at(now), 'en-US')).toBe(expected);
  });

  it('on the evening before a daylight-saving change keeps wall clocks and exact durations apart', () => {
    for (const eve of [zone.springEve, zone.autumnEve]) {
      const now = at(eve);
      const nextDay = wall(now + 86_400_000)!.slice(0, 10);
      expect(wall(parseWakeTime('tomorrow', now))).toBe(`${nextDay} 09:00`);
      const inOneDay = reminderPresets[1].getWakeAt(now);
      expect(inOneDay - now).toBe(86_400_000);
      expect(wall(inOneDay)).not.toBe(`${nextDay} 20:00`);
      expect(formatWakeDate(inOneDay, now, 'en-US')).toMatch(/^tomorrow at (7|9):00 PM$/);
      expect(reminderToastText(inOneDay, now, 'en-US')).toMatch(
        /^You'll be reminded tomorrow at (7|9):00 PM$/,
      );
    }
  });

  it.each([
    [
      '2026-01-31 10:15',
      [
        '2026-01-31 11:15',
        '2026-02-01 10:15',
        '2026-02-07 10:15',
        '2026-03-03 10:15',
        '2026-02-01 09:00',
      ],
    ],
    [
      '2028-01-31 10:15',
      [
        '2028-01-31 11:15',
        '2028-02-01 10:15',
        '2028-02-07 10:15',
        '2028-03-02 10:15',
        '2028-02-01 09:00',
      ],
    ],
  ])('presets from %s', (now, expected) => {
    expect(reminderPresets.map((p) => p.label)).toEqual([
      'In 1 hour',
      'In 1 day',
      'In 1 week',
      'In 1 month',
      'Tomorrow morning',
    ]);
    expect(reminderPresets.map((p) => wall(p.getWakeAt(at(now))))).toEqual(expected);
  });

  it.each<[string, [string, string][]]>([
    [
      '7',
      [
        ['7 hours', '2026-06-10 21:30'],
        ['7 days', '2026-06-17 14:30'],
        ['7 weeks', '2026-07-29 14:30'],
        ['7 months', '2027-01-10 09:00'],
      ],
    ],
    [
      ' 1 ',
      [
        ['1 hour', '2026-06-10 15:30'],
        ['1 day', '2026-06-11 14:30'],
        ['1 week', '2026-06-17 14:30'],
        ['1 month', '2026-07-10 09:00'],
      ],
    ],
    // Exact durations: 2000 days from June lands an hour earlier on the wall clock in winter.
    [
      '2000',
      [
        ['2000 hours', '2026-09-01 22:30'],
        ['2000 days', '2031-12-01 13:30'],
        ['2000 weeks', '2064-10-08 14:30'],
      ],
    ],
    ['0', []],
    ['99999999', []],
    ['7 days', []],
    ['-3', []],
  ])('numeric suggestions for %j', (text, expected) => {
    const options = numericWakeOptions(text, at(june));
    expect(options.map((o) => [o.label, wall(o.wakeAtMs)])).toEqual(expected);
    for (const option of options) expect(Number.isInteger(option.wakeAtMs)).toBe(true);
  });
});
