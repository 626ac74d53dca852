// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { remindRows } from './remindRows';

// Run in this process's zone, switched per table (Node re-reads TZ when it is set).
const zones = ['America/New_York', 'Europe/Berlin'];
const presets = ['In 1 hour', 'In 1 day', 'In 1 week', 'In 1 month', 'Tomorrow morning'];

describe.each(zones)('remind rows in %s', (zone) => {
  const saved = process.env.TZ;
  beforeAll(() => void (process.env.TZ = zone));
  afterAll(() => {
    if (saved === undefined) delete process.env.TZ;
    else process.env.TZ = saved;
  });
  // Wednesday 10 June 2026, 14:30 local.
  const now = () => new Date(2026, 5, 10, 14, 30).getTime();
  const rowsOf = (text: string) => remindRows(text, now(), 'en-US');

  it.each([
    ['', presets],
    // A preset at a moment a row above already offers is not listed again; the month rows differ
    // (the typed months wake at 09:00, the preset at the current time of day).
    ['1', ['1 hour', '1 day', '1 week', '1 month', 'In 1 month']],
    ['1 hour', ['1 hour']],
    ['1 week', ['1 week']],
    ['1 month', ['1 month', 'In 1 month']],
    ['2', ['2 hours', '2 days', '2 weeks', '2 months']],
    ['3 days', ['3 days']],
    ['tomorrow', ['tomorrow']],
    ['in', presets],
    ['mo', ['In 1 month', 'Tomorrow morning']],
    [' ', presets],
    ['  ', []],
    ['0', []],
    ['0 days', []],
    ['3d', []],
    ['feb 30', []],
    ['xyz', []],
    ['99999999 weeks', []],
    ['99999999', []],
  ])('%j lists %j', (text, labels) => {
    expect(rowsOf(text).map((row) => row.label)).toEqual(labels);
  });

  it.each([
    ['3 days', 'Saturday at 2:30 PM', [2026, 5, 13, 14, 30]],
    ['tomorrow', 'tomorrow at 9:00 AM', [2026, 5, 11, 9, 0]],
    ['25/12', 'Dec 25 at 9:00 AM', [2026, 11, 25, 9, 0]],
    ['12/25', 'Dec 25 at 9:00 AM', [2026, 11, 25, 9, 0]],
    ['1/2', 'Jan 2, 2027 at 9:00 AM', [2027, 0, 2, 9, 0]],
    ['2026-06-08', 'Monday at 9:00 AM', [2026, 5, 8, 9, 0]],
  ])('%j fires %s', (text, detail, [y, mo, d, h, mi]) => {
    const [first] = rowsOf(text);
    const wakeAtMs = new Date(y, mo, d, h, mi).getTime();
    expect(first).toEqual({ id: 'custom', label: text, detail, wakeAtMs });
  });

  it('gives number rows and presets their ids and details', () => {
    const rows = rowsOf('1');
    expect(rows[0]).toMatchObject({ id: 'num-1 hour', detail: 'today at 3:30 PM' });
    expect(rows[4]).toMatchObject({ id: 'In 1 month', detail: 'Jul 10 at 2:30 PM' });
  });

  it.each(['', '1', 'in', ' ', '1 day', 'tomorrow', '2'])(
    '%j lists each wake time once',
    (text) => {
      const times = rowsOf(text).map((row) => row.wakeAtMs);
      expect(new Set(times).size).toBe(times.length);
    },
  );
});
