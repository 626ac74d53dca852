// The composer's stored draft: 500 ms after the last change, and at least every 2 s while changes
// go on, at once when asked, when the program is asked to close, and when the composer goes away
// with a change still pending. A save
// the disk did not take is tried again every few seconds until one is taken.
import { useLayoutEffect, useRef, type MutableRefObject, type RefObject } from 'react';
import { storeBeforeClose } from '../../shell/beforeClose';
import { clearComposeDraft, type ComposeDraft } from '../stores';
import { saveDraftChecked } from './checkedDraftSave';

const autosaveMs = 500;
// Steady typing may never leave a 500 ms gap: a change waits no longer than this to be stored.
const autosaveMaxWaitMs = 2_000;
const unsavedRetryMs = 5_000;

export interface DraftAutosaveInput {
  dirtyNow: () => boolean;
  currentDraft: () => ComposeDraft;
  // Why the draft on screen is not stored, while it is not; null once it is.
  setUnsaved: (why: string | null) => void;
  // Set while a send has the fields: the composer leaving then keeps no draft.
  sendingRef: RefObject<boolean>;
  flushDraftRef?: MutableRefObject<(() => void) | null>;
}

export interface DraftAutosave {
  storeNow: () => void;
  scheduleSave: () => void;
  cancelSave: () => void;
  // After a send: no save or retry still waiting, and no answer of one still out counts.
  forgetSaves: () => void;
}

export function useDraftAutosave({
  dirtyNow,
  currentDraft,
  setUnsaved,
  sendingRef,
  flushDraftRef,
}: DraftAutosaveInput): DraftAutosave {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Set by the first change not yet stored; a later change does not move it.
  const maxWaitTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const retryTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Only the newest save's answer counts; a closed composer takes none.
  const saveCount = useRef(0);
  const mounted = useRef(true);

  const cancelSave = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    if (maxWaitTimer.current !== null) clearTimeout(maxWaitTimer.current);
    timer.current = null;
    maxWaitTimer.current = null;
  };
  const cancelRetry = () => {
    if (retryTimer.current !== null) clearTimeout(retryTimer.current);
    retryTimer.current = null;
  };
  const storeNow = () => {
    cancelSave();
    cancelRetry();
    const count = ++saveCount.current;
    if (!dirtyNow()) {
      clearComposeDraft();
      setUnsaved(null);
      return;
    }
    void saveDraftChecked(currentDraft()).then((why) => {
      if (count !== saveCount.current || !mounted.current) return;
      setUnsaved(why);
      if (why !== null)
        retryTimer.current = setTimeout(() => handlers.current.storeNow(), unsavedRetryMs);
    });
  };
  const scheduleSave = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(storeNow, autosaveMs);
    maxWaitTimer.current ??= setTimeout(() => handlers.current.storeNow(), autosaveMaxWaitMs);
  };
  const forgetSaves = () => {
    cancelSave();
    cancelRetry();
    saveCount.current += 1;
  };
  const handlers = useRef({ storeNow, cancelSave, pending: () => timer.current !== null });
  handlers.current = { storeNow, cancelSave, pending: () => timer.current !== null };

  // A layout effect: on unmount it runs while the editor's handle is still attached.
  useLayoutEffect(() => {
    mounted.current = true;
    if (flushDraftRef) flushDraftRef.current = () => handlers.current.storeNow();
    const unregister = storeBeforeClose(() => handlers.current.storeNow());
    return () => {
      unregister();
      mounted.current = false;
      if (retryTimer.current !== null) clearTimeout(retryTimer.current);
      // A change not yet stored is kept, unless a send took the fields.
      if (handlers.current.pending() && !sendingRef.current) handlers.current.storeNow();
      else handlers.current.cancelSave();
      if (flushDraftRef) flushDraftRef.current = null;
    };
  }, [flushDraftRef, sendingRef]);

  return { storeNow, scheduleSave, cancelSave, forgetSaves };
}
