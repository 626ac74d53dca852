// The full composer's way out: leaving it with content asks first (Save draft?), a save goes to
// Gmail over the draft it was opened from, and a sent message removes that draft.
import type { MutableRefObject } from 'react';
import { toast } from 'sonner';
import { messageOf } from '../../shell/bridge';
import type { OutgoingMessage } from '../../mail/gmail/outgoing';
import type { SendOnceOptions } from '../../mail/gmail/sendOnce';
import type { MailboxOperations } from '../../mail/mailbox/useMailbox';
import { htmlToText } from '../../mail/model/htmlToText';
import { clearComposeDraft, loadComposeDraft, type ComposeDraft } from '../../mail/stores';
import { needsDraftPrompt, type DraftSource } from '../frameState';
import * as moves from '../frameTransitions';
import type { FrameStores } from './frameStores';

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
  mailbox: MailboxOperations,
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

export type ComposerActions = ReturnType<typeof createComposerActions>;

export function createComposerActions({ frame, mailbox }: Pick<FrameStores, 'frame' | 'mailbox'>) {
  const { apply } = frame;
  const box = mailbox.operations;
  // The composer reports content on every change; the guard reads it without a re-render.
  let dirty = false;
  // Where the open composer puts its function that stores what it holds now.
  const flushDraftRef: MutableRefObject<(() => void) | null> = { current: null };

  const closeComposer = () => {
    dirty = false;
    apply(moves.closeComposer);
  };

  // Leaving a composer with content asks first; the draft on disk is brought up to date before.
  const guardDirtyComposer = (action: () => void) => {
    flushDraftRef.current?.();
    if (needsDraftPrompt(frame.getState(), dirty))
      apply((s) => ({ ...s, saveDraftPrompt: { pendingAction: action } }));
    else action();
  };

  const requestDiscard = () => {
    if (dirty) {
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
      await saveToGmail(box, draft, frame.getState().draftSource);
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
    await box.sendMessage(message, options);
    clearComposeDraft();
    if (source) {
      // The message went out: the Gmail draft it came from must not stay behind.
      try {
        const draftId = (await box.listDrafts()).get(source.messageId);
        if (draftId) await box.deleteDraft(draftId);
      } catch (reason) {
        console.error('delete draft:', reason);
      }
    }
    closeComposer();
    void box.fetchThreads();
  };

  return {
    flushDraftRef,
    setDirty: (content: boolean) => void (dirty = content),
    closeComposer,
    guardDirtyComposer,
    requestDiscard,
    saveDraftAndContinue,
    discardAndContinue,
    cancelPrompt: () => apply((s) => ({ ...s, saveDraftPrompt: null })),
    send,
    // The restored message was found in Sent: the composer closes as after a send.
    sentEarlier: () => {
      clearComposeDraft();
      closeComposer();
      toast.success(sentEarlierText);
      void box.fetchThreads();
    },
  };
}
