import { recordContact } from '../stores';
import { messageDate, messageSubject, parseSender } from './message';
import { snippetText } from './text';
import type { GmailThread, ThreadSummary } from './types';

// The row of a thread: its last message decides everything but the snippet (Gmail's, read as text). A thread without
// messages has no row (callers skip it) rather than failing the whole page.
export function threadSummary(thread: GmailThread, snippet: string): ThreadSummary | null {
  const last = thread.messages?.[thread.messages.length - 1];
  if (!last) return null;
  const sender = parseSender(last);
  const labels = last.labelIds ?? [];
  const row: ThreadSummary = {
    id: thread.id,
    subject: messageSubject(last),
    sender,
    snippet: snippetText(snippet),
    date: messageDate(last),
    unread: labels.includes('UNREAD'),
    starred: labels.includes('STARRED'),
  };
  // A name that writes an address of its own (`"Boss <boss@corp.com>" <x@evil>`) is a forgery:
  // such a sender is not offered later as a contact.
  if (!/[<>]/.test(sender.name)) recordContact(sender.email, sender.name || undefined);
  return row;
}

function sameSummary(a: ThreadSummary, b: ThreadSummary): boolean {
  return (
    a.id === b.id &&
    a.subject === b.subject &&
    a.sender.name === b.sender.name &&
    a.sender.email === b.sender.email &&
    a.snippet === b.snippet &&
    a.date.getTime() === b.date.getTime() &&
    a.unread === b.unread &&
    a.starred === b.starred
  );
}

export function sortThreadSummaries(rows: readonly ThreadSummary[]): ThreadSummary[] {
  return [...rows].sort(
    (a, b) => b.date.getTime() - a.date.getTime() || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
  );
}

function keepEqual(
  cachedById: ReadonlyMap<string, ThreadSummary>,
  row: ThreadSummary,
): ThreadSummary {
  const cached = cachedById.get(row.id);
  return cached && sameSummary(cached, row) ? cached : row;
}

function sameRows(a: readonly ThreadSummary[], b: readonly ThreadSummary[]): boolean {
  return a.length === b.length && a.every((row, i) => row === b[i]);
}

// The list to show after a refresh: the fresh rows in their order, so a thread with new activity
// moves up. With `preserveMissing` the cached rows the fresh page lacks (later pages, threads that
// left elsewhere) stay, placed among the fresh rows by date, newest first. Unchanged rows (and
// an unchanged list) keep their identity so views redraw only changes.
export function mergeThreadLists(
  cached: ThreadSummary[],
  fresh: ThreadSummary[],
  preserveMissing: boolean,
): ThreadSummary[] {
  if (cached.length === 0) return fresh;
  const cachedById = new Map(cached.map((row) => [row.id, row]));
  const rows = fresh.map((row) => keepEqual(cachedById, row));
  const freshIds = new Set(fresh.map((row) => row.id));
  const missing = preserveMissing
    ? sortThreadSummaries(cached.filter((row) => !freshIds.has(row.id)))
    : [];
  const merged: ThreadSummary[] = [];
  let next = 0;
  for (const row of rows) {
    while (next < missing.length && missing[next].date.getTime() > row.date.getTime())
      merged.push(missing[next++]);
    merged.push(row);
  }
  merged.push(...missing.slice(next));
  return sameRows(merged, cached) ? cached : merged;
}

export function mergeKnownThreads(
  known: ThreadSummary[],
  rows: readonly ThreadSummary[],
): ThreadSummary[] {
  if (rows.length === 0) return known;
  const byId = new Map(known.map((row) => [row.id, row]));
  let changed = false;
  for (const row of rows) {
    const current = byId.get(row.id);
    if (current && sameSummary(current, row)) continue;
    byId.set(row.id, row);
    changed = true;
  }
  return changed ? sortThreadSummaries([...byId.values()]) : known;
}
