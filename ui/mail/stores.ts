// The page's small local-storage records: the one draft of the composer (one for the whole page,
// not per account), the drafts of the reader's reply and forward boxes (one per thread and kind),
// and the recent contacts. All stay after sign-out.
import { trimWs } from './model/text';

// What a draft keeps of its send: the Message-ID every attempt carries, and when an attempt that
// may have gone through began (unset when none may have).
export interface DraftSend {
  messageId?: string;
  unconfirmedSince?: number;
}

export interface ComposeDraft extends DraftSend {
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
export const inlineDraftsKey = 'tallowmere-inline-drafts';
export const contactsKey = 'tallowmere-contacts';
const maxContacts = 200;
// Each box left with text keeps one; the oldest go first.
const maxInlineDrafts = 50;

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

const record = (value: unknown): Record<string, unknown> | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;

// An id of another form, or a time that is no time, reads as none: the draft stays, its send as new.
function draftSend(fields: Record<string, unknown>): DraftSend {
  const id = fields.messageId;
  const since = fields.unconfirmedSince;
  return {
    ...(typeof id === 'string' && /^[0-9a-f]{32}@[a-z0-9.-]+$/.test(id) ? { messageId: id } : {}),
    ...(typeof since === 'number' && Number.isFinite(since) ? { unconfirmedSince: since } : {}),
  };
}

export function loadComposeDraft(): ComposeDraft | null {
  const fields = record(parseStored(localStorage.getItem(composeDraftKey)));
  if (fields === null) return null;
  return {
    to: text(fields.to),
    subject: text(fields.subject),
    html: text(fields.html),
    cc: text(fields.cc),
    bcc: text(fields.bcc),
    ...draftSend(fields),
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

// The draft of a reply or forward box: the forward's To (empty for a reply) and the editor's HTML.
export interface InlineDraft extends DraftSend {
  to: string;
  html: string;
  savedAt: number;
}

export const inlineDraftKey = (account: string, kind: 'reply' | 'forward', threadId: string) =>
  `${account}/${kind}/${threadId}`;

function loadInlineDrafts(): Map<string, InlineDraft> {
  const stored = record(parseStored(localStorage.getItem(inlineDraftsKey)));
  const drafts = new Map<string, InlineDraft>();
  for (const [key, value] of Object.entries(stored ?? {})) {
    const fields = record(value);
    if (fields === null) continue;
    const savedAt = Number.isFinite(fields.savedAt) ? (fields.savedAt as number) : 0;
    drafts.set(key, {
      to: text(fields.to),
      html: text(fields.html),
      savedAt,
      ...draftSend(fields),
    });
  }
  return drafts;
}

function writeInlineDrafts(drafts: Map<string, InlineDraft>): boolean {
  if (drafts.size === 0) {
    localStorage.removeItem(inlineDraftsKey);
    return true;
  }
  return writeText(inlineDraftsKey, JSON.stringify(Object.fromEntries(drafts)));
}

export function loadInlineDraft(key: string): InlineDraft | null {
  return loadInlineDrafts().get(key) ?? null;
}

// False when the storage refused the write (full).
export function saveInlineDraft(key: string, draft: Omit<InlineDraft, 'savedAt'>): boolean {
  const drafts = loadInlineDrafts();
  drafts.delete(key);
  drafts.set(key, { ...draft, savedAt: Date.now() });
  const byAge = [...drafts].sort(([, a], [, b]) => a.savedAt - b.savedAt);
  for (const [old] of byAge.slice(0, Math.max(0, drafts.size - maxInlineDrafts)))
    if (old !== key) drafts.delete(old);
  return writeInlineDrafts(drafts);
}

// The length of the text all inline drafts are stored as.
export const storedInlineDraftsLength = (): number =>
  localStorage.getItem(inlineDraftsKey)?.length ?? 0;

export function clearInlineDraft(key: string): void {
  const drafts = loadInlineDrafts();
  if (drafts.delete(key)) writeInlineDrafts(drafts);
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
