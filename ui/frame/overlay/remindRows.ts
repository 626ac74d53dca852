// The remind dialog's rows for a typed text: the typed moment, else the numeric suggestions, then
// every preset whose label contains the text. Wake times are measured from `now`, the moment the
// rows are built. A wake time is listed once, under its first row: "1 hour" typed is the same
// moment as the preset "In 1 hour".
import {
  formatWakeDate,
  numericWakeOptions,
  parseWakeTime,
  reminderPresets,
} from '../../mail/reminders';

export interface RemindOption {
  id: string;
  label: string;
  detail: string;
  wakeAtMs: number;
}

export function remindRows(text: string, now: number, locale?: string): RemindOption[] {
  const rows: RemindOption[] = [];
  const listed = new Set<number>();
  const add = (id: string, label: string, wakeAtMs: number) => {
    if (listed.has(wakeAtMs)) return;
    listed.add(wakeAtMs);
    rows.push({ id, label, detail: formatWakeDate(wakeAtMs, now, locale), wakeAtMs });
  };
  const typed = text.trim();
  if (typed !== '') {
    const wakeAt = parseWakeTime(typed, now);
    if (wakeAt !== null) add('custom', typed, wakeAt);
    else
      for (const option of numericWakeOptions(typed, now))
        add(`num-${option.label}`, option.label, option.wakeAtMs);
  }
  const filter = text.toLowerCase();
  for (const preset of reminderPresets)
    if (filter === '' || preset.label.toLowerCase().includes(filter))
      add(preset.label, preset.label, preset.getWakeAt(now));
  return rows;
}
