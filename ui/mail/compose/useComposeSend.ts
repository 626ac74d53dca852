// Sending the message on screen: the checks Gmail would otherwise refuse, one attempt at a time,
// and the stored draft gone once the mail is out.
import { useState, type RefObject } from 'react';
import { sendFailureText } from '../gmail/failure';
import type { OutgoingMessage } from '../gmail/outgoing';
import {
  checkingSentText,
  mayHaveBeenTaken,
  UnconfirmedSendError,
  type SendOnceOptions,
} from '../gmail/sendOnce';
import type { RichTextEditorHandle } from '../editor/RichTextEditor';
import { trimWs } from '../model/text';
import { clearComposeDraft } from '../stores';
import { notAnAddress, recordRecipients, type Fields } from './composeFields';
import { notAnAddressText } from './recipients';
import type { DraftAutosave } from './useDraftAutosave';
import { useEarlierSendCheck, type ComposerSendState } from './useComposerSendState';

export interface ComposeSend {
  send: () => Promise<void>;
  sending: boolean;
  error: string | null;
  // Said while an unclear send is looked for in Sent.
  checking: string | null;
}

export type SendComposed = (message: OutgoingMessage, options?: SendOnceOptions) => Promise<void>;
export type LookForEarlierSend = (messageId: string, since: number) => Promise<boolean>;

export function useComposeSend(
  {
    onSend,
    lookForEarlierSend,
    onSentEarlier,
  }: {
    onSend: SendComposed;
    lookForEarlierSend: LookForEarlierSend;
    // The restored message was found in Sent: it went out before.
    onSentEarlier: () => void;
  },
  // The message's id and when an attempt that may have gone through began (kept with the draft),
  // and that time as the composer was opened.
  {
    messageId,
    unconfirmedSince,
    startedUnconfirmed,
  }: ComposerSendState & {
    startedUnconfirmed: number | undefined;
  },
  refs: {
    fieldsRef: RefObject<Fields>;
    editorRef: RefObject<RichTextEditorHandle | null>;
    toInput: RefObject<HTMLInputElement | null>;
    // A ref, not the state: a second Ctrl+Enter arrives before the re-render that disables Send.
    sendingRef: RefObject<boolean>;
  },
  autosave: DraftAutosave,
): ComposeSend {
  const { fieldsRef, editorRef, toInput, sendingRef } = refs;
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [checking, setChecking] = useState<string | null>(null);
  // A restored message an earlier attempt may have sent: Sent first, before it can be sent.
  const earlier = useEarlierSendCheck({
    messageId,
    since: startedUnconfirmed,
    sendingRef,
    lookForEarlierSend,
    onFound: () => {
      autosave.forgetSaves();
      clearComposeDraft();
      onSentEarlier();
    },
  });

  const send = async () => {
    const current = fieldsRef.current;
    const editor = editorRef.current;
    if (sendingRef.current || !editor) return;
    if (trimWs(current.to) === '') {
      setError('Add at least one recipient');
      toInput.current?.focus();
      return;
    }
    const wrong = notAnAddress(current);
    if (wrong !== null) {
      setError(notAnAddressText(wrong));
      return;
    }
    // Stored before the request leaves: a quit while it is out leaves a draft that looks in Sent
    // before it sends again.
    const earlier = unconfirmedSince.current;
    unconfirmedSince.current = Date.now();
    autosave.storeNow();
    sendingRef.current = true;
    setSending(true);
    setError(null);
    try {
      await onSend(
        {
          to: current.to,
          subject: current.subject,
          html: editor.getHTML(),
          text: editor.getText(),
          cc: trimWs(current.cc) || undefined,
          bcc: trimWs(current.bcc) || undefined,
          messageId,
        },
        { unconfirmedSince: earlier, onUnconfirmed: () => setChecking(checkingSentText) },
      );
      // The frame removes the stored draft and closes the composer once the mail is out: a save
      // still waiting must not bring the draft back.
      autosave.forgetSaves();
      clearComposeDraft();
      recordRecipients(current);
    } catch (reason) {
      // Only a sure refusal says the message did not go out; anything else is looked for first.
      if (!mayHaveBeenTaken(reason) && !(reason instanceof UnconfirmedSendError))
        unconfirmedSince.current = undefined;
      setError(sendFailureText(reason));
      autosave.storeNow();
    } finally {
      sendingRef.current = false;
      setSending(false);
      setChecking(null);
    }
  };

  return {
    send,
    sending,
    error: error ?? earlier.error,
    checking: checking ?? earlier.checking,
  };
}
