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

function readJson(key: string): unknown {
  const text = localStorage.getItem(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// A full storage must not break the caller (a thread row, an autosave): the write is dropped.
function writeJson(key: string, value: unknown): boolean {
  try {
    localStorage.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export function loadComposeDraft(): ComposeDraft | null {
  const stored = readJson(composeDraftKey);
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

// False when the storage refused the write (full).
export function saveComposeDraft(draft: ComposeDraft): boolean {
  return writeJson(composeDraftKey, draft);
}

export function clearComposeDraft(): void {
  localStorage.removeItem(composeDraftKey);
}

function isContact(entry: unknown): entry is Contact {
  if (typeof entry !== 'object' || entry === null) return false;
  const c = entry as Record<string, unknown>;
  return typeof c.email === 'string' && typeof c.name === 'string' && Number.isFinite(c.lastUsed);
}

export function loadContacts(): Contact[] {
  const stored = readJson(contactsKey);
  return Array.isArray(stored) ? stored.filter(isContact) : [];
}

// Only a bare addr-spec is remembered: a From header such as `"Boss <boss@corp.com>" <x@evil>`
// parses to a text that must not turn up later as a suggested address.
function isPlainAddress(email: string): boolean {
  return /^[^@]+@[^@]+$/.test(email) && !/[\p{White_Space}\p{Cc}<>"(),;:\\[\]]/u.test(email);
}

export function recordContact(email: string, name?: string): void {
  const key = trimWs(email).toLowerCase();
  if (key === '' || !isPlainAddress(key)) return;
  const contacts = loadContacts();
  const index = contacts.findIndex((c) => c.email === key);
  const known = index === -1 ? undefined : contacts.splice(index, 1)[0];
  // Placed first before the stable sort, so a use in the same millisecond as others still leads.
  contacts.unshift({ email: key, name: name ? name : (known?.name ?? ''), lastUsed: Date.now() });
  contacts.sort((a, b) => b.lastUsed - a.lastUsed);
  writeJson(contactsKey, contacts.slice(0, maxContacts));
}
