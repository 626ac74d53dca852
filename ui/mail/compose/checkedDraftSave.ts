// The stored draft lives in the page's local storage, which the web engine keeps in memory and
// writes to disk later, never telling the page when that fails (a full disk): after each save
// the core is asked whether the disk can take a write of that size.
import { messageOr } from '../../shell/bridge';
import { call } from '../../shell/commands';
import {
  saveComposeDraft,
  saveInlineDraft,
  storedInlineDraftsLength,
  type ComposeDraft,
  type InlineDraft,
} from '../stores';

const pageStorageFullText = "Couldn't save: the page's storage is full";

// Whether the composer's last save was refused, by the page's storage or by the disk.
let lastSaveRefused = false;

// Null once the disk can take the `length` UTF-16 units just stored, else why it cannot.
async function diskTakes(length: number): Promise<string | null> {
  try {
    // Two bytes for each UTF-16 unit of the stored text: no less than the engine writes.
    await call('check_storage_space', { bytes: length * 2 });
    return null;
  } catch (reason) {
    return messageOr(reason, "Couldn't save");
  }
}

// Null once the draft is stored, else why it is not.
export async function saveDraftChecked(draft: ComposeDraft): Promise<string | null> {
  const why = saveComposeDraft(draft, lastSaveRefused)
    ? await diskTakes(JSON.stringify(draft).length)
    : pageStorageFullText;
  lastSaveRefused = why !== null;
  return why;
}

// The same for the draft of a reply or forward box. All of them are stored as one text, written
// anew (with a new save time) each time, so no rewrite is needed.
export async function saveInlineDraftChecked(
  key: string,
  draft: Omit<InlineDraft, 'savedAt'>,
): Promise<string | null> {
  if (!saveInlineDraft(key, draft)) return pageStorageFullText;
  return diskTakes(storedInlineDraftsLength());
}

export const draftNotSavedText = (why: string) => `Draft not saved. ${why}`;
