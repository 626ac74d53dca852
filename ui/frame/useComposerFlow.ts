// The full composer's way out: leaving it with content asks first (Save draft?), a save goes to
// Gmail over the draft it was opened from, and a sent message removes that draft.
import { useRef, type MutableRefObject } from 'react';
import { toast } from 'sonner';
import { messageOf } from '../shell/bridge';
import type { OutgoingMessage } from '../mail/gmail/outgoing';
import type { SendOnceOptions } from '../mail/gmail/sendOnce';
import type { Mailbox } from '../mail/mailbox/useMailbox';
import { htmlToText } from '../mail/model/htmlToText';
import { clearComposeDraft, loadComposeDraft, type ComposeDraft } from '../mail/stores';
import type { FrameStore } from './frameStore';
import * as nav from './mailAppActions';
import type { DraftSource } from './mailAppActions';

const sameDraft = (a: ComposeDraft | null, b: ComposeDraft) =>
  a !== null &&
  a.to === b.to &&
  a.subject === b.subject &&
  a.html === b.html &&
  a.cc === b.cc &&
  a.bcc === b.bcc;

export const sentEarlierText = 'Your message was sent before: it is in Sent.';

const optional = (text: string) => (text === '' ? undefined : text);

// Saves the stored draft to Gmail: over the draft the composer was opened from when that still
// exists, else as a new one.
async function saveToGmail(
  mailbox: Mailbox,
  draft: ComposeDraft,
  source: DraftSource | null,
): Promise<string> {
  const message: OutgoingMessage = {
    to: draft.to,
    subject: draft.subject,
    html: draft.html,
    text: htmlToText(draft.html),
    cc: optional(draft.cc),
    bcc: optional(draft.bcc),
  };
  const existing = source ? (await mailbox.listDrafts()).get(source.messageId) : undefined;
  return existing ? mailbox.updateDraft(existing, message) : mailbox.saveDraft(message);
}

export interface ComposerFlow {
  // The composer reports content on every change; the guard reads it without a re-render.
  dirty: MutableRefObject<boolean>;
  flushDraftRef: MutableRefObject<(() => void) | null>;
  closeComposer: () => void;
  guardDirtyComposer: (action: () => void) => void;
  requestDiscard: () => void;
  saveDraftAndContinue: () => Promise<void>;
  discardAndContinue: () => void;
  cancelPrompt: () => void;
  send: (message: OutgoingMessage, options?: SendOnceOptions) => Promise<void>;
  // The restored message was found in Sent: the composer closes as after a send.
  sentEarlier: () => void;
}

export function useComposerFlow(
  frame: FrameStore,
  mailboxRef: MutableRefObject<Mailbox>,
): ComposerFlow {
  const { apply } = frame;
  const dirty = useRef(false);
  const flushDraftRef = useRef<(() => void) | null>(null);

  const closeComposer = () => {
    dirty.current = false;
    apply(nav.closeComposer);
  };

  // Leaving a composer with content asks first; the draft on disk is brought up to date before.
  const guardDirtyComposer = (action: () => void) => {
    flushDraftRef.current?.();
    if (nav.needsDraftPrompt(frame.getState(), dirty.current))
      apply((s) => ({ ...s, saveDraftPrompt: { pendingAction: action } }));
    else action();
  };

  const requestDiscard = () => {
    if (dirty.current) {
      flushDraftRef.current?.();
      apply((s) => ({ ...s, saveDraftPrompt: { pendingAction: closeComposer } }));
    } else {
      clearComposeDraft();
      closeComposer();
    }
  };

  const saveDraftAndContinue = async () => {
    const prompt = frame.getState().saveDraftPrompt;
    if (prompt === null || frame.getState().savingDraft) return;
    flushDraftRef.current?.();
    const draft = loadComposeDraft();
    if (draft === null) return;
    apply((s) => ({ ...s, savingDraft: true }));
    try {
      await saveToGmail(mailboxRef.current, draft, frame.getState().draftSource);
      // Text typed after the save began is a newer draft: it stays.
      if (sameDraft(loadComposeDraft(), draft)) clearComposeDraft();
    } catch (reason) {
      toast.error(`Could not save the draft: ${messageOf(reason)}`);
    }
    prompt.pendingAction();
    apply((s) => ({ ...s, saveDraftPrompt: null, savingDraft: false }));
  };

  const discardAndContinue = () => {
    const prompt = frame.getState().saveDraftPrompt;
    clearComposeDraft();
    prompt?.pendingAction();
    apply((s) => ({ ...s, saveDraftPrompt: null }));
  };

  const send = async (message: OutgoingMessage, options?: SendOnceOptions) => {
    const source = frame.getState().draftSource;
    await mailboxRef.current.sendMessage(message, options);
    clearComposeDraft();
    if (source) {
      // The message went out: the Gmail draft it came from must not stay behind.
      try {
        const draftId = (await mailboxRef.current.listDrafts()).get(source.messageId);
        if (draftId) await mailboxRef.current.deleteDraft(draftId);
      } catch (reason) {
        console.error('delete draft:', reason);
      }
    }
    closeComposer();
    void mailboxRef.current.fetchThreads();
  };

  return {
    dirty,
    flushDraftRef,
    closeComposer,
    guardDirtyComposer,
    requestDiscard,
    saveDraftAndContinue,
    discardAndContinue,
    cancelPrompt: () => apply((s) => ({ ...s, saveDraftPrompt: null })),
    send,
    sentEarlier: () => {
      clearComposeDraft();
      closeComposer();
      toast.success(sentEarlierText);
      void mailboxRef.current.fetchThreads();
    },
  };
}
