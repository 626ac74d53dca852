// The remind dialog's rows for a typed text: the typed moment, else the numeric suggestions, then
// every preset whose label contains the text. Wake times are measured from `now`, the moment the
// rows are built.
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
  const row = (id: string, label: string, wakeAtMs: number): RemindOption => ({
    id,
    label,
    detail: formatWakeDate(wakeAtMs, now, locale),
    wakeAtMs,
  });
  const rows: RemindOption[] = [];
  const typed = text.trim();
  if (typed !== '') {
    const wakeAt = parseWakeTime(typed, now);
    if (wakeAt !== null) rows.push(row('custom', typed, wakeAt));
    else
      for (const option of numericWakeOptions(typed, now))
        rows.push(row(`num-${option.label}`, option.label, option.wakeAtMs));
  }
  const filter = text.toLowerCase();
  for (const preset of reminderPresets)
    if (filter === '' || preset.label.toLowerCase().includes(filter))
      rows.push(row(preset.label, preset.label, preset.getWakeAt(now)));
  return rows;
}
