// The page's two small local-storage records: the one draft of the composer (one for the whole
// page, not per account) and the recent contacts. Both stay after sign-out.
import { trimWs } from './model/text';

export interface ComposeDraft {
  to: string;
  subject: string;
  html: string;
  cc: string;
  bcc: string;
}

export interface Contact {
  email: string;
  name: string;
  lastUsed: number;
}

export const composeDraftKey = 'tallowmere-compose-draft';
export const contactsKey = 'tallowmere-contacts';
const maxContacts = 200;

// Unreadable stored JSON reads as absent; the next save overwrites it.
function parseStored(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// A full storage must not break the caller (a thread row, an autosave): the write is dropped.
function writeText(key: string, text: string): boolean {
  try {
    localStorage.setItem(key, text);
    return true;
  } catch {
    return false;
  }
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export function loadComposeDraft(): ComposeDraft | null {
  const stored = parseStored(localStorage.getItem(composeDraftKey));
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return null;
  const fields = stored as Record<string, unknown>;
  return {
    to: text(fields.to),
    subject: text(fields.subject),
    html: text(fields.html),
    cc: text(fields.cc),
    bcc: text(fields.bcc),
  };
}

// False when the storage refused the write (full). `rewrite` is for a draft whose last write the
// disk may have refused: the engine drops such a write and takes setting the text it already holds
// as no change, so that text is removed first and the engine writes it anew.
export function saveComposeDraft(draft: ComposeDraft, rewrite = false): boolean {
  const text = JSON.stringify(draft);
  if (rewrite && localStorage.getItem(composeDraftKey) === text)
    localStorage.removeItem(composeDraftKey);
  return writeText(composeDraftKey, text);
}

export function clearComposeDraft(): void {
  localStorage.removeItem(composeDraftKey);
}

function isContact(entry: unknown): entry is Contact {
  if (typeof entry !== 'object' || entry === null) return false;
  const c = entry as Record<string, unknown>;
  return typeof c.email === 'string' && typeof c.name === 'string' && Number.isFinite(c.lastUsed);
}

// Every list row records its sender, so a page of 1,000 rows would parse and write the whole list
// 1,000 times. The parsed list is kept beside the text it came from, and a change is written once,
// after the code that made it (a whole list build) has run. `ordered` says the list is known to be
// sorted (one read from storage may not be).
interface ContactsMemo {
  text: string | null;
  contacts: Contact[];
  ordered: boolean;
}
let memo: ContactsMemo | undefined;
let writePending = false;

function contactsMemo(): ContactsMemo {
  if (writePending && memo) return memo;
  const text = localStorage.getItem(contactsKey);
  if (memo && memo.text === text) return memo;
  const stored = parseStored(text);
  memo = { text, contacts: Array.isArray(stored) ? stored.filter(isContact) : [], ordered: false };
  return memo;
}

function scheduleContactsWrite(changed: ContactsMemo): void {
  if (writePending) return;
  writePending = true;
  queueMicrotask(() => {
    writePending = false;
    const text = JSON.stringify(changed.contacts);
    if (writeText(contactsKey, text)) changed.text = text;
  });
}

export function loadContacts(): Contact[] {
  return [...contactsMemo().contacts];
}

// Only a bare addr-spec is remembered: a From header such as `"Boss <boss@corp.com>" <x@evil>`
// parses to a text that must not turn up later as a suggested address.
export function isPlainAddress(email: string): boolean {
  return /^[^@]+@[^@]+$/.test(email) && !/[\p{White_Space}\p{Cc}<>"(),;:\\[\]]/u.test(email);
}

export function recordContact(email: string, name?: string): void {
  const key = trimWs(email).toLowerCase();
  if (key === '' || !isPlainAddress(key)) return;
  // Changed in place: the list is owned here (loadContacts hands out copies), and a list build
  // records a thousand rows in a row.
  const list = contactsMemo();
  const contacts = list.contacts;
  const index = contacts.findIndex((c) => c.email === key);
  const known = index === -1 ? undefined : contacts.splice(index, 1)[0];
  // Placed first before the stable sort, so a use in the same millisecond as others still leads.
  const now = Date.now();
  contacts.unshift({ email: key, name: name ? name : (known?.name ?? ''), lastUsed: now });
  // A sorted list stays sorted with the newest use in front, unless the clock went back.
  if (!list.ordered || (contacts.length > 1 && contacts[1].lastUsed > now)) {
    contacts.sort((a, b) => b.lastUsed - a.lastUsed);
    list.ordered = true;
  }
  if (contacts.length > maxContacts) contacts.length = maxContacts;
  scheduleContactsWrite(list);
}
