// Sending the message on screen: the checks Gmail would otherwise refuse, one attempt at a time,
// and the stored draft gone once the mail is out.
import { useState, type RefObject } from 'react';
import { sendFailureText } from '../gmail/failure';
import type { OutgoingMessage } from '../gmail/outgoing';
import type { RichTextEditorHandle } from '../editor/RichTextEditor';
import { trimWs } from '../model/text';
import { clearComposeDraft } from '../stores';
import { notAnAddress, recordRecipients, type Fields } from './composeFields';
import { notAnAddressText } from './recipients';
import type { DraftAutosave } from './useDraftAutosave';

export interface ComposeSend {
  send: () => Promise<void>;
  sending: boolean;
  error: string | null;
}

export function useComposeSend(
  onSend: (message: OutgoingMessage) => Promise<void>,
  messageId: string,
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
    sendingRef.current = true;
    // The frame removes the stored draft and closes the composer once the mail is out: a save
    // still waiting must not bring the draft back.
    autosave.cancelSave();
    setSending(true);
    setError(null);
    try {
      await onSend({
        to: current.to,
        subject: current.subject,
        html: editor.getHTML(),
        text: editor.getText(),
        cc: trimWs(current.cc) || undefined,
        bcc: trimWs(current.bcc) || undefined,
        messageId,
      });
      autosave.forgetSaves();
      clearComposeDraft();
      recordRecipients(current);
    } catch (reason) {
      setError(sendFailureText(reason));
      autosave.scheduleSave();
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  };

  return { send, sending, error };
}
