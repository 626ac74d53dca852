// The actions the frame carries out on threads for the list, the reader and the agent views:
// which thread an action is for, and where the selection and the reader go next. The mailbox
// changes the list itself; this decides the rest.
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import type { RemindTarget } from '../../agent/types';
import { selectionAfterRemoval } from '../../shell/keys';
import { archiveRemovesRow } from '../../mail/mailbox/model';
import type { Mailbox } from '../../mail/mailbox/useMailbox';
import { draftHtmlForEditor } from '../../mail/emailHtml';
import { gmailFailure } from '../../mail/gmail/failure';
import { draftFromMessage, messageSubject } from '../../mail/model/message';
import type { ThreadSummary } from '../../mail/model/types';
import { reminderToastText } from '../../mail/reminders';
import * as nav from '../mailAppActions';
import type { FrameStore } from '../frameStore';
import { useSelectionFollowsThread, type ListSelection } from './listSelection';

export const toastMs = 4_000;

export interface MailListActionsArgs {
  mailbox: Mailbox;
  openThreadId: string | null;
  frame: FrameStore;
  selection: ListSelection;
}

type Removal = 'archive' | 'trash';

type MailboxRef = MutableRefObject<Mailbox>;

function useToast() {
  const [toastText, setToastText] = useState<string | null>(null);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const showToast = useCallback((text: string) => {
    clearTimeout(toastTimer.current);
    setToastText(text);
    toastTimer.current = setTimeout(() => setToastText(null), toastMs);
  }, []);
  const dismissToast = useCallback(() => {
    clearTimeout(toastTimer.current);
    setToastText(null);
  }, []);
  useEffect(() => () => clearTimeout(toastTimer.current), []);
  return { toastText, showToast, dismissToast };
}

function subjectOf(box: Mailbox, threadId: string): string {
  const row = box.knownThreads.find((r) => r.id === threadId);
  if (row) return row.subject;
  const last = box.getCachedThread(threadId)?.messages?.at(-1);
  return last ? messageSubject(last) : '';
}

function useOpenThread(
  apply: FrameStore['apply'],
  selection: ListSelection,
  mailboxRef: MailboxRef,
) {
  // One callback for the whole mount keeps every row from redrawing when the frame does.
  return useCallback(
    (threadId: string) => {
      const box = mailboxRef.current;
      const index = box.threads.findIndex((row) => row.id === threadId);
      if (index !== -1) selection.set(index);
      const openReader = () => apply((s) => ({ ...s, openThreadId: threadId }));
      if (box.activeLabel !== 'DRAFT') {
        openReader();
        box.markAsRead(threadId);
        return;
      }
      // A draft opens in the composer; one that cannot be loaded shows in the reader, unread.
      box.getThread(threadId).then((thread) => {
        const message = thread.messages?.at(-1);
        if (!message) return openReader();
        const draft = draftFromMessage(message);
        const html = draftHtmlForEditor(draft.html);
        apply((s) => nav.openComposer(s, { ...draft, html }, { threadId, messageId: message.id }));
      }, openReader);
    },
    [apply, selection, mailboxRef],
  );
}

// The row after the opened one is likely next after an archive: have it loaded.
function usePrefetchNext(mailboxRef: MailboxRef, openThreadId: string | null) {
  useEffect(() => {
    if (openThreadId === null) return;
    const threads = mailboxRef.current.threads;
    const next = threads[threads.findIndex((row) => row.id === openThreadId) + 1];
    if (next && threads.some((row) => row.id === openThreadId))
      mailboxRef.current.prefetchThread(next.id);
  }, [mailboxRef, openThreadId]);
}

export type MailListActions = ReturnType<typeof useMailListActions>;

export function useMailListActions({
  mailbox,
  openThreadId,
  frame,
  selection,
}: MailListActionsArgs) {
  const { apply } = frame;
  const mailboxRef = useRef(mailbox);
  mailboxRef.current = mailbox;
  // Whether the pending remind came from the list or the reader (which move on afterwards) or
  // from the agent views (which leave the list alone).
  const remindFromList = useRef(false);
  const { toastText, showToast, dismissToast } = useToast();

  const selectedThread = (): ThreadSummary | undefined =>
    mailboxRef.current.threads[selection.get()];

  // After the row at `index` of `before` was archived, trashed or reminded: an open reader moves
  // to the thread that followed, else the one before, else closes, and the thread it now shows is
  // read. Where the row left, the selection keeps its position; a row the list keeps (an archive
  // outside the Inbox) keeps the selection, unless the reader moved on: it goes along.
  const moveAfterRemoval = (index: number, before: readonly ThreadSummary[], rowLeft = true) => {
    const next = before[index + 1]?.id ?? before[index - 1]?.id ?? null;
    const readerOpen = frame.getState().openThreadId !== null;
    if (rowLeft) selection.set(selectionAfterRemoval(index, before.length));
    else if (readerOpen && next !== null) selection.set(before.findIndex((row) => row.id === next));
    if (!readerOpen) return;
    apply((s) => ({ ...s, openThreadId: next }));
    if (next !== null) mailboxRef.current.markAsRead(next);
  };

  const remove = (kind: Removal, threadId: string) =>
    kind === 'archive'
      ? mailboxRef.current.archiveThread(threadId)
      : mailboxRef.current.trashThread(threadId);

  const removeSelected = (kind: Removal) => {
    const index = selection.get();
    const before = mailboxRef.current.threads;
    const thread = before[index];
    if (!thread) return;
    const rowLeft = kind === 'trash' || archiveRemovesRow(mailboxRef.current.activeLabel);
    remove(kind, thread.id);
    moveAfterRemoval(index, before, rowLeft);
  };

  // The reader's requests are for the thread it shows, which need not be the selected row (a
  // search result, a thread the agent opened): only then do the selection and reader move on.
  const removeShown = (kind: Removal) => {
    const shown = frame.getState().openThreadId;
    if (shown === null) return;
    if (selectedThread()?.id === shown) return removeSelected(kind);
    remove(kind, shown);
    apply((s) => ({ ...s, openThreadId: null }));
  };

  const openRemind = (target: RemindTarget, fromList: boolean) => {
    remindFromList.current = fromList;
    apply((s) => ({ ...s, remindOpen: true, remindTarget: target }));
  };

  const confirmRemind = (wakeAtMs: number) => {
    const target = frame.getState().remindTarget;
    apply((s) => ({ ...s, remindOpen: false, remindTarget: null }));
    if (!target) return;
    const index = selection.get();
    const before = mailboxRef.current.threads;
    const moves = remindFromList.current && before[index]?.id === target.threadId;
    mailboxRef.current.remindThread(target.threadId, wakeAtMs, target.subject).then(
      () => {
        target.onComplete();
        showToast(reminderToastText(wakeAtMs));
      },
      (reason: unknown) => showToast(`Reminder not set: ${gmailFailure(reason).words}`),
    );
    if (moves) moveAfterRemoval(index, before);
    else if (remindFromList.current && frame.getState().openThreadId === target.threadId)
      apply((s) => ({ ...s, openThreadId: null }));
  };

  const openThread = useOpenThread(apply, selection, mailboxRef);

  const startReader = (mode: 'reply' | 'forward', threadId: string) => {
    apply(nav.startReader(mode, threadId));
    mailboxRef.current.markAsRead(threadId);
  };

  usePrefetchNext(mailboxRef, openThreadId);
  useSelectionFollowsThread(selection, mailbox);

  const onSelected = (act: (thread: ThreadSummary) => void) => () => {
    const thread = selectedThread();
    if (thread) act(thread);
  };

  return {
    toastText,
    dismissToast,
    openThread,
    move: (step: number) => {
      const last = mailboxRef.current.threads.length - 1;
      selection.set(Math.max(0, Math.min(last, selection.get() + step)));
    },
    openSelected: onSelected((thread) => openThread(thread.id)),
    archiveSelected: () => removeSelected('archive'),
    trashSelected: () => removeSelected('trash'),
    starSelected: onSelected((thread) => mailboxRef.current.toggleStar(thread.id)),
    remindSelected: onSelected((thread) =>
      openRemind({ threadId: thread.id, subject: thread.subject, onComplete: () => {} }, true),
    ),
    replySelected: onSelected((thread) => startReader('reply', thread.id)),
    forwardSelected: onSelected((thread) => startReader('forward', thread.id)),
    readerArchive: () => removeShown('archive'),
    readerTrash: () => removeShown('trash'),
    readerRemind: () => {
      const shown = frame.getState().openThreadId;
      if (shown !== null)
        openRemind(
          { threadId: shown, subject: subjectOf(mailboxRef.current, shown), onComplete: () => {} },
          true,
        );
    },
    remindFromAgent: (target: RemindTarget) => openRemind(target, false),
    replyFromAgent: (threadId: string) => {
      apply((s) => ({ ...s, ...nav.closeComposer(s), settingsOpen: false, view: 'mail' }));
      apply((s) => ({ ...s, startInForwardMode: false }));
      startReader('reply', threadId);
    },
    forwardFromAgent: (threadId: string) => {
      apply((s) => ({ ...s, ...nav.closeComposer(s), settingsOpen: false, view: 'mail' }));
      apply((s) => ({ ...s, startInReplyMode: false }));
      startReader('forward', threadId);
    },
    confirmRemind,
    closeRemind: () => apply((s) => ({ ...s, remindOpen: false, remindTarget: null })),
    closeReader: () =>
      apply((s) => ({
        ...s,
        openThreadId: null,
        startInReplyMode: false,
        startInForwardMode: false,
      })),
  };
}
