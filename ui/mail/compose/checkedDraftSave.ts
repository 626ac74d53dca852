// The stored draft lives in the page's local storage, which the web engine keeps in memory and
// writes to disk later, never telling the page when that fails (a full disk): after each save
// the core is asked whether the disk can take a write of that size.
import { messageOr } from '../../shell/bridge';
import { call } from '../../shell/commands';
import { saveComposeDraft, type ComposeDraft } from '../stores';

const pageStorageFullText = "Couldn't save: the page's storage is full";

// Whether the last save was refused, by the page's storage or by the disk.
let lastSaveRefused = false;

// Null once the draft is stored, else why it is not.
export async function saveDraftChecked(draft: ComposeDraft): Promise<string | null> {
  if (!saveComposeDraft(draft, lastSaveRefused)) {
    lastSaveRefused = true;
    return pageStorageFullText;
  }
  try {
    // Two bytes for each UTF-16 unit of the stored text: no less than the engine writes.
    await call('check_storage_space', { bytes: JSON.stringify(draft).length * 2 });
    lastSaveRefused = false;
    return null;
  } catch (reason) {
    lastSaveRefused = true;
    return messageOr(reason, "Couldn't save");
  }
}

export const draftNotSavedText = (why: string) => `Draft not saved. ${why}`;
