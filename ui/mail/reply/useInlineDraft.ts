// What the reply box and the forward box keep of what is typed, and their send. What is typed is
// stored as a draft of the thread (500 ms after a change and at least every 2 s while changes go
// on, when the box goes away, and when the program is asked to close) and comes back when the box opens again; a sent message removes it.
// A save the page's storage or the disk did not take is named in the box and tried again.
// The draft keeps the message's one Message-ID, and when an attempt that may have gone through
// began: a box restored with such an attempt looks in Sent first, and says so, before it sends.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { storeBeforeClose } from '../../shell/beforeClose';
import { sendFailureText } from '../gmail/failure';
import {
  checkingEarlierSendText,
  checkingSentText,
  mayHaveBeenTaken,
  newMessageId,
  UnconfirmedSendError,
  type SendOnceOptions,
} from '../gmail/sendOnce';
import { draftNotSavedText, saveInlineDraftChecked } from '../compose/checkedDraftSave';
import { clearInlineDraft, loadInlineDraft, type InlineDraft } from '../stores';

const autosaveMs = 500;
// Steady typing may never leave a 500 ms gap: a change waits no longer than this to be stored.
const autosaveMaxWaitMs = 2_000;
// A save the storage or the disk did not take is tried again until one is taken.
const unsavedRetryMs = 5_000;

export interface InlineContent {
  to: string;
  html: string;
  // Whether anything was typed: a box left as it opened keeps no draft.
  typed: boolean;
}

export type LookForEarlierSend = (messageId: string, since: number) => Promise<boolean>;

export interface InlineDraftInput {
  draftKey: string;
  senderEmail?: string;
  // What the box holds now; null before its fields are there.
  content: () => InlineContent | null;
  lookForEarlierSend: LookForEarlierSend;
  // An earlier send of the restored draft was found in Sent.
  onSentEarlier: () => void;
}

export function useInlineDraft({
  draftKey,
  senderEmail,
  content,
  lookForEarlierSend,
  onSentEarlier,
}: InlineDraftInput) {
  const [start] = useState<InlineDraft | null>(() => loadInlineDraft(draftKey));
  const [messageId] = useState(() => start?.messageId ?? newMessageId(senderEmail));
  const since = useRef(start?.unconfirmedSince);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // What is being looked for in Sent, while it is.
  const [status, setStatus] = useState<string | null>(null);
  // Why what the box holds is not stored, while it is not.
  const [unsaved, setUnsaved] = useState<string | null>(null);
  // A ref, not the state: a second Ctrl+Enter arrives before the re-render that disables the button.
  const busy = useRef(false);
  // Sent: nothing is stored any more.
  const done = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Set by the first change not yet stored; a later change does not move it.
  const maxWaitTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const retryTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Only the newest save's answer counts; a box gone takes none.
  const saveCount = useRef(0);
  const mounted = useRef(true);
  const latest = useRef({ content, lookForEarlierSend, onSentEarlier });
  latest.current = { content, lookForEarlierSend, onSentEarlier };

  const cancelSaves = () => {
    for (const waiting of [timer, maxWaitTimer, retryTimer]) {
      if (waiting.current !== null) clearTimeout(waiting.current);
      waiting.current = null;
    }
  };
  const store = () => {
    cancelSaves();
    if (done.current) return;
    const now = latest.current.content();
    if (now === null) return;
    const count = ++saveCount.current;
    if (!now.typed && since.current === undefined) {
      clearInlineDraft(draftKey);
      setUnsaved(null);
      return;
    }
    void saveInlineDraftChecked(draftKey, {
      to: now.to,
      html: now.html,
      messageId,
      ...(since.current === undefined ? {} : { unconfirmedSince: since.current }),
    }).then((why) => {
      if (count !== saveCount.current || !mounted.current || done.current) return;
      setUnsaved(why);
      if (why !== null) retryTimer.current = setTimeout(() => storeRef.current(), unsavedRetryMs);
    });
  };
  const storeRef = useRef(store);
  storeRef.current = store;

  const changed = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => storeRef.current(), autosaveMs);
    maxWaitTimer.current ??= setTimeout(() => storeRef.current(), autosaveMaxWaitMs);
  };

  const finish = () => {
    done.current = true;
    cancelSaves();
    clearInlineDraft(draftKey);
    setUnsaved(null);
  };

  // A layout effect: on unmount it runs while the editor's handle is still attached.
  useLayoutEffect(() => {
    mounted.current = true;
    const unregister = storeBeforeClose(() => storeRef.current());
    return () => {
      unregister();
      mounted.current = false;
      storeRef.current();
    };
  }, []);

  // A restored draft whose send may have gone through: Sent first, before the box can send.
  useEffect(() => {
    const earlier = start?.unconfirmedSince;
    if (earlier === undefined) return;
    busy.current = true;
    setStatus(checkingEarlierSendText);
    latest.current
      .lookForEarlierSend(messageId, earlier)
      .then((found) => {
        if (!found) return;
        finish();
        latest.current.onSentEarlier();
      })
      .catch((reason: unknown) => setError(sendFailureText(reason)))
      .finally(() => {
        busy.current = false;
        setStatus(null);
      });
  }, []);

  // `work` sends with the options the mailbox takes; `onSent` runs once the draft is gone.
  const run = async (work: (options: SendOnceOptions) => Promise<void>, onSent: () => void) => {
    if (busy.current) return;
    busy.current = true;
    setSending(true);
    setError(null);
    const earlier = since.current;
    // Stored before the request leaves: a quit while it is out leaves a draft that looks first.
    since.current = Date.now();
    store();
    try {
      await work({
        unconfirmedSince: earlier,
        onUnconfirmed: () => setStatus(checkingSentText),
      });
      finish();
      onSent();
    } catch (reason) {
      // Only a sure refusal says the message did not go out; anything else is looked for first.
      if (!mayHaveBeenTaken(reason) && !(reason instanceof UnconfirmedSendError))
        since.current = undefined;
      store();
      setError(sendFailureText(reason));
    } finally {
      busy.current = false;
      setSending(false);
      setStatus(null);
    }
  };

  const notSaved = unsaved === null ? null : draftNotSavedText(unsaved);
  return { start, messageId, sending, error, status, notSaved, busy, run, changed };
}
