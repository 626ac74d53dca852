// The open thread: a header with its subject and actions, one card per message, the attachment
// preview and the download notice. The inline reply and forward boxes are drawn by whoever mounts
// the reader (`renderInlineBox`); the reader decides when one is open and what closes it.
import { useCallback, useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { focusHomeProps, useFocusHome } from '../shell/focusHome';
import { Kbd } from '../shell/Kbd';
import { bindKeys, chipFor, useShortcuts, type ShortcutMap } from '../shell/keys';
import { failureSentence } from './gmail/failure';
import { readerBoxKeys, readerKeys } from '../shell/keymaps';
import type { DownloadAttachmentBytes } from './imageDeferral';
import { messageSubject } from './model/message';
import type { AttachmentInfo, GmailMessage, GmailThread } from './model/types';
import { AttachmentPreview } from './attachments/AttachmentPreview';
import { reportFailedDownload, saveAttachment } from './attachments/AttachmentList';
import { DownloadToast, downloadNoticeFor, type DownloadNotice } from './attachments/DownloadToast';
import { FrameViewportProvider } from './frameViewport';
import { MessageCard } from './MessageCard';
import { usePageKeys } from './readerPaging';
import './reader.css';

const threadScrollStep = 120;
const noMessages = 'This thread has no messages to show.';
const openFailure = {
  refused: 'Gmail refused to open this thread',
  failed: "Couldn't open this thread",
};
const downloadNoticeDuration = 4_000;

export type InlineBoxKind = 'reply' | 'forward';

export interface InlineBoxProps {
  kind: InlineBoxKind;
  thread: GmailThread;
  // The thread's last message, which a reply answers and a forward passes on.
  message: GmailMessage;
  profileEmail: string;
  onClose: () => void;
  // After a successful send: a reply reloads the thread, a forward just closes.
  onSent: () => void;
}

export interface ThreadReaderProps {
  threadId: string;
  getThread: (threadId: string, force?: boolean) => Promise<GmailThread>;
  getCachedThread?: (threadId: string) => GmailThread | undefined;
  onClose: () => void;
  onArchive: () => void;
  onTrash?: () => void;
  onRemind?: () => void;
  startInReplyMode?: boolean;
  startInForwardMode?: boolean;
  downloadAttachment?: DownloadAttachmentBytes;
  messageOrder?: 'newest' | 'oldest';
  profileEmail?: string;
  renderInlineBox?: (props: InlineBoxProps) => ReactNode;
  // Told whether the reply or forward box is open, whose keys then replace the reader's.
  onInlineBoxChange?: (open: boolean) => void;
  shortcutsEnabled?: boolean;
}

// One card per message: Gmail repeats a message in a thread only under its own id.
function dedupeById(messages: readonly GmailMessage[]): GmailMessage[] {
  const seen = new Set<string>();
  return messages.filter((message) => !seen.has(message.id) && seen.add(message.id) !== undefined);
}

interface PreviewState {
  attachment: AttachmentInfo;
  data: string | null;
  loading: boolean;
}

const afterFrames = (count: number, then: () => void) => {
  let handle = 0;
  const step = (left: number) => {
    handle = requestAnimationFrame(() => (left <= 1 ? then() : step(left - 1)));
  };
  step(count);
  return () => cancelAnimationFrame(handle);
};

// The thread of this reader: the cached one at once, else loaded; a failed load says why.
function useReaderThread(
  threadId: string,
  getThread: ThreadReaderProps['getThread'],
  getCachedThread: ThreadReaderProps['getCachedThread'],
) {
  const [thread, setThread] = useState<GmailThread | null>(
    () => getCachedThread?.(threadId) ?? null,
  );
  // Why the last load showed no thread, said in place of "Loading...".
  const [failure, setFailure] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const load = useCallback(
    (force: boolean) => {
      setFailure(null);
      getThread(threadId, force).then(
        (loaded) => mounted.current && setThread(loaded),
        (reason: unknown) => {
          console.error('Failed to load thread:', reason);
          if (mounted.current) setFailure(failureSentence(reason, openFailure));
        },
      );
    },
    [getThread, threadId],
  );
  const reload = () => {
    setThread(null);
    load(true);
  };
  useEffect(() => {
    if (thread === null) load(false);
    // Only the first thread of this reader is loaded here; a reload after a reply goes through load.
  }, []);
  return { thread, failure, reload };
}

// The attachment preview, and the download notice of a saved attachment.
function useAttachmentPreview(downloadAttachment: DownloadAttachmentBytes | undefined) {
  const [preview, setPreview] = useState<PreviewState | null>(null);
  const [notice, setNotice] = useState<DownloadNotice | null>(null);
  const previewTag = useRef(0);
  // The attachment's own button, given the focus back when its preview closes.
  const previewOpener = useRef<HTMLElement | null>(null);
  const previewAttachment = (attachment: AttachmentInfo) => {
    const tag = ++previewTag.current;
    previewOpener.current =
      document.activeElement instanceof HTMLElement ? document.activeElement : null;
    setPreview({ attachment, data: null, loading: true });
    if (!downloadAttachment) {
      setPreview({ attachment, data: null, loading: false });
      return;
    }
    downloadAttachment(attachment.messageId, attachment.attachmentId).then(
      (data) => {
        if (tag === previewTag.current) setPreview({ attachment, data, loading: false });
      },
      (reason: unknown) => {
        console.error('Failed to load attachment preview:', reason);
        if (tag === previewTag.current) setPreview({ attachment, data: null, loading: false });
      },
    );
  };
  const closePreview = () => {
    previewTag.current += 1;
    setPreview(null);
    const opener = previewOpener.current;
    previewOpener.current = null;
    // A tick later: the page behind stays inert until the preview has gone.
    setTimeout(() => {
      if (opener?.isConnected) opener.focus();
    }, 0);
  };

  const noticeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const showDownloadNotice = useCallback((path: string) => {
    clearTimeout(noticeTimer.current);
    setNotice(downloadNoticeFor(path));
    noticeTimer.current = setTimeout(() => setNotice(null), downloadNoticeDuration);
  }, []);
  useEffect(() => () => clearTimeout(noticeTimer.current), []);

  const saveFromPreview = async (attachment: AttachmentInfo) => {
    if (!downloadAttachment) return;
    const shown = preview?.attachment === attachment ? (preview.data ?? undefined) : undefined;
    try {
      showDownloadNotice(await saveAttachment(attachment, downloadAttachment, shown));
    } catch (reason) {
      reportFailedDownload(attachment, reason);
    }
  };
  return {
    preview,
    previewAttachment,
    closePreview,
    saveFromPreview,
    notice,
    showDownloadNotice,
    closeNotice: () => setNotice(null),
  };
}

// The reply or forward box: opened by its key or button, or once by the reader's start mode as
// soon as the thread is there.
function useInlineBox(
  canCompose: boolean,
  startMode: InlineBoxKind | null,
  jumpToBottom: (behavior: ScrollBehavior) => void,
) {
  const [box, setBox] = useState<InlineBoxKind | null>(null);
  const openBox = useCallback(
    (kind: InlineBoxKind) => {
      if (!canCompose) return;
      setBox(kind);
      requestAnimationFrame(() => jumpToBottom('auto'));
    },
    [canCompose],
  );
  const startedRef = useRef(false);
  useEffect(() => {
    if (startedRef.current || startMode === null || !canCompose) return;
    startedRef.current = true;
    return afterFrames(2, () => {
      setBox(startMode);
      requestAnimationFrame(() => jumpToBottom('smooth'));
    });
  }, [startMode, canCompose]);
  return { box, openBox, closeBox: () => setBox(null) };
}

function ReaderPending({
  words,
  articleRef,
  onRetry,
  onClose,
}: {
  words: string | null;
  articleRef: RefObject<HTMLElement | null>;
  onRetry: () => void;
  onClose: () => void;
}) {
  return (
    <article
      aria-label="Thread"
      className="thread-reader"
      ref={articleRef}
      tabIndex={-1}
      {...focusHomeProps}
    >
      {words === null ? (
        <p className="thread-reader-loading">Loading...</p>
      ) : (
        <div className="thread-reader-failed">
          <p role="alert">{words}</p>
          <button type="button" className="dialog-button" onClick={onRetry}>
            Retry
          </button>
          <button type="button" className="dialog-button" onClick={onClose}>
            ← Back
          </button>
        </div>
      )}
    </article>
  );
}

function ReaderHeader({
  subject,
  canCompose,
  onClose,
  onArchive,
  openBox,
}: {
  subject: string;
  canCompose: boolean;
  onClose: () => void;
  onArchive: () => void;
  openBox: (kind: InlineBoxKind) => void;
}) {
  return (
    <header className="thread-reader-header">
      <button type="button" className="thread-reader-back" onClick={onClose}>
        ← Back
      </button>
      <h1 className="thread-reader-subject">{subject}</h1>
      <button
        type="button"
        className="thread-reader-action"
        disabled={!canCompose}
        onClick={() => openBox('reply')}
      >
        Reply <Kbd>{chipFor(readerKeys, 'reply')}</Kbd>
      </button>
      <button
        type="button"
        className="thread-reader-action"
        disabled={!canCompose}
        onClick={() => openBox('forward')}
      >
        Forward <Kbd>{chipFor(readerKeys, 'forward')}</Kbd>
      </button>
      <button type="button" className="thread-reader-action" onClick={onArchive}>
        Archive <Kbd>{chipFor(readerKeys, 'archive')}</Kbd>
      </button>
    </header>
  );
}

export function ThreadReader({
  threadId,
  getThread,
  getCachedThread,
  onClose,
  onArchive,
  onTrash,
  onRemind,
  startInReplyMode = false,
  startInForwardMode = false,
  downloadAttachment,
  messageOrder = 'newest',
  profileEmail = '',
  renderInlineBox,
  onInlineBoxChange,
  shortcutsEnabled = true,
}: ThreadReaderProps) {
  const { thread, failure, reload } = useReaderThread(threadId, getThread, getCachedThread);
  const attachments = useAttachmentPreview(downloadAttachment);
  const scrollRef = useRef<HTMLDivElement>(null);
  const articleRef = useRef<HTMLElement>(null);

  // An opened thread holds the focus that the list or the search left behind, so Tab walks the
  // reader's own buttons and attachments before the sidebar.
  const shown = thread !== null;
  useEffect(() => {
    const active = document.activeElement;
    if (shown && (active === null || active === document.body))
      articleRef.current?.focus({ preventScroll: true });
  }, [shown]);

  const last = thread?.messages?.at(-1) ?? null;
  const canCompose = renderInlineBox !== undefined && last !== null;
  const jumpToBottom = (behavior: ScrollBehavior) => {
    const area = scrollRef.current;
    area?.scrollTo?.({ top: area.scrollHeight, behavior });
  };
  const startMode: InlineBoxKind | null = startInForwardMode
    ? 'forward'
    : startInReplyMode
      ? 'reply'
      : null;
  const { box, openBox, closeBox } = useInlineBox(canCompose, startMode, jumpToBottom);

  const scrollBy = (top: number) => scrollRef.current?.scrollBy?.({ top, behavior: 'smooth' });
  let keys: ShortcutMap;
  if (box) {
    keys = bindKeys(readerBoxKeys, { close: closeBox });
  } else {
    keys = bindKeys(readerKeys, {
      close: onClose,
      archive: onArchive,
      trash: onTrash,
      remind: onRemind,
      reply: () => openBox('reply'),
      forward: () => openBox('forward'),
      next: () => scrollBy(threadScrollStep),
      previous: () => scrollBy(-threadScrollStep),
    });
  }
  // An open preview holds the keys itself.
  useShortcuts(keys, shortcutsEnabled && attachments.preview === null);
  usePageKeys(scrollRef, shortcutsEnabled && attachments.preview === null);
  // A box that closes took the focus with it.
  useFocusHome(box);
  const boxOpen = box !== null;
  useEffect(() => {
    if (!boxOpen) return;
    onInlineBoxChange?.(true);
    return () => onInlineBoxChange?.(false);
  }, [boxOpen]);

  if (!thread || !last) {
    const words = failure ?? (thread ? noMessages : null);
    return (
      <ReaderPending words={words} articleRef={articleRef} onRetry={reload} onClose={onClose} />
    );
  }

  const cards = dedupeById(thread.messages ?? []);
  if (messageOrder === 'newest') cards.reverse();
  const onSent = () => {
    if (box === 'reply') reload();
    closeBox();
  };
  const { preview } = attachments;

  return (
    <article
      aria-label="Thread"
      className="thread-reader"
      ref={articleRef}
      tabIndex={-1}
      {...focusHomeProps}
    >
      <ReaderHeader
        subject={messageSubject(last)}
        canCompose={canCompose}
        onClose={onClose}
        onArchive={onArchive}
        openBox={openBox}
      />
      <div ref={scrollRef} className="thread-reader-scroll">
        <FrameViewportProvider root={scrollRef}>
          {cards.map((message) => (
            <MessageCard
              key={message.id}
              message={message}
              downloadAttachment={downloadAttachment}
              onPreviewAttachment={attachments.previewAttachment}
              onDownloadComplete={attachments.showDownloadNotice}
            />
          ))}
        </FrameViewportProvider>
        {box &&
          renderInlineBox?.({
            kind: box,
            thread,
            message: last,
            profileEmail,
            onClose: closeBox,
            onSent,
          })}
      </div>
      {preview && (
        <AttachmentPreview
          attachment={preview.attachment}
          data={preview.data}
          loading={preview.loading}
          onClose={attachments.closePreview}
          onDownload={(attachment) => void attachments.saveFromPreview(attachment)}
        />
      )}
      {attachments.notice && (
        <DownloadToast {...attachments.notice} onClose={attachments.closeNotice} />
      )}
    </article>
  );
}
