// The actions the frame carries out on threads for the list, the reader and the agent views:
// which thread an action is for, and where the selection and the reader go next. The mailbox
// changes the list itself; this decides the rest.
import type { RemindTarget } from '../../agent/types';
import { selectionAfterRemoval } from '../../shell/keys';
import { archiveRemovesRow } from '../../mail/mailbox/model';
import { draftHtmlForEditor } from '../../mail/emailHtml';
import { gmailFailure } from '../../mail/gmail/failure';
import { draftFromMessage, messageSubject } from '../../mail/model/message';
import type { ThreadSummary } from '../../mail/model/types';
import { reminderToastText } from '../../mail/reminders';
import { startReader as readerStart } from '../frameState';
import * as moves from '../frameTransitions';
import type { FrameStores } from './frameStores';

type Removal = 'archive' | 'trash';

type ThreadStores = Pick<FrameStores, 'frame' | 'mailbox' | 'selection' | 'toast'>;

export type ThreadActions = ReturnType<typeof createThreadActions>;

export function createThreadActions(stores: ThreadStores) {
  const { frame, mailbox, selection, toast } = stores;
  const { apply } = frame;
  const box = mailbox.operations;
  const threads = () => mailbox.getState().threads;
  // Whether the pending remind came from the list or the reader (which move on afterwards) or
  // from the agent views (which leave the list alone).
  let remindFromList = false;

  const selectedThread = (): ThreadSummary | undefined => threads()[selection.get()];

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
    if (next !== null) box.markAsRead(next);
  };

  const remove = (kind: Removal, threadId: string) =>
    kind === 'archive' ? box.archiveThread(threadId) : box.trashThread(threadId);

  const removeSelected = (kind: Removal) => {
    const index = selection.get();
    const before = threads();
    const thread = before[index];
    if (!thread) return;
    const rowLeft = kind === 'trash' || archiveRemovesRow(mailbox.getState().activeLabel);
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
    remindFromList = fromList;
    apply((s) => ({ ...s, remindOpen: true, remindTarget: target }));
  };

  const confirmRemind = (wakeAtMs: number) => {
    const target = frame.getState().remindTarget;
    apply((s) => ({ ...s, remindOpen: false, remindTarget: null }));
    if (!target) return;
    const index = selection.get();
    const before = threads();
    const movesOn = remindFromList && before[index]?.id === target.threadId;
    box.remindThread(target.threadId, wakeAtMs, target.subject).then(
      () => {
        target.onComplete();
        toast.show(reminderToastText(wakeAtMs));
      },
      (reason: unknown) => toast.show(`Reminder not set: ${gmailFailure(reason).words}`),
    );
    if (movesOn) moveAfterRemoval(index, before);
    else if (remindFromList && frame.getState().openThreadId === target.threadId)
      apply((s) => ({ ...s, openThreadId: null }));
  };

  const openThread = (threadId: string) => {
    const index = threads().findIndex((row) => row.id === threadId);
    if (index !== -1) selection.set(index);
    const openReader = () => apply((s) => ({ ...s, openThreadId: threadId }));
    if (mailbox.getState().activeLabel !== 'DRAFT') {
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
      apply((s) => moves.openComposer(s, { ...draft, html }, { threadId, messageId: message.id }));
    }, openReader);
  };

  const startReader = (mode: 'reply' | 'forward', threadId: string) => {
    apply(readerStart(mode, threadId));
    box.markAsRead(threadId);
  };

  const onSelected = (act: (thread: ThreadSummary) => void) => () => {
    const thread = selectedThread();
    if (thread) act(thread);
  };

  return {
    openThread,
    move: (step: number) => {
      const last = threads().length - 1;
      selection.set(Math.max(0, Math.min(last, selection.get() + step)));
    },
    openSelected: onSelected((thread) => openThread(thread.id)),
    archiveSelected: () => removeSelected('archive'),
    trashSelected: () => removeSelected('trash'),
    starSelected: onSelected((thread) => box.toggleStar(thread.id)),
    remindSelected: onSelected((thread) =>
      openRemind({ threadId: thread.id, subject: thread.subject, onComplete: () => {} }, true),
    ),
    replySelected: onSelected((thread) => startReader('reply', thread.id)),
    forwardSelected: onSelected((thread) => startReader('forward', thread.id)),
    ...createReaderStarts(stores, openRemind, startReader),
    readerArchive: () => removeShown('archive'),
    readerTrash: () => removeShown('trash'),
    confirmRemind,
    closeRemind: () => apply((s) => ({ ...s, remindOpen: false, remindTarget: null })),
    closeReader: () =>
      apply((s) => ({
        ...s,
        openThreadId: null,
        startInReplyMode: false,
        startInForwardMode: false,
      })),
    // The row after the opened one is likely next after an archive: have it loaded.
    prefetchAfter: (openThreadId: string) => {
      const rows = threads();
      const next = rows[rows.findIndex((row) => row.id === openThreadId) + 1];
      if (next && rows.some((row) => row.id === openThreadId)) box.prefetchThread(next.id);
    },
  };
}

function subjectOf({ mailbox }: ThreadStores, threadId: string): string {
  const row = mailbox.getState().knownThreads.find((r) => r.id === threadId);
  if (row) return row.subject;
  const last = mailbox.operations.getCachedThread(threadId)?.messages?.at(-1);
  return last ? messageSubject(last) : '';
}

// The reader's remind, and the agent views' remind, reply and forward of a thread they name.
function createReaderStarts(
  stores: ThreadStores,
  openRemind: (target: RemindTarget, fromList: boolean) => void,
  startReader: (mode: 'reply' | 'forward', threadId: string) => void,
) {
  const { apply, getState } = stores.frame;
  const toMail = () =>
    apply((s) => ({ ...s, ...moves.closeComposer(s), settingsOpen: false, view: 'mail' }));
  return {
    readerRemind: () => {
      const shown = getState().openThreadId;
      if (shown !== null)
        openRemind(
          { threadId: shown, subject: subjectOf(stores, shown), onComplete: () => {} },
          true,
        );
    },
    remindFromAgent: (target: RemindTarget) => openRemind(target, false),
    replyFromAgent: (threadId: string) => {
      toMail();
      apply((s) => ({ ...s, startInForwardMode: false }));
      startReader('reply', threadId);
    },
    forwardFromAgent: (threadId: string) => {
      toMail();
      apply((s) => ({ ...s, startInReplyMode: false }));
      startReader('forward', threadId);
    },
  };
}
