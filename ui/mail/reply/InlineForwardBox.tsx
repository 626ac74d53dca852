// The forward under a thread: its last message quoted in the editor, its files kept unless
// removed, sent as a new message to the address typed. Its To and its text are kept as the
// thread's forward draft (useInlineDraft.ts).
import { X } from 'lucide-react';
import { useRef, useState } from 'react';
import { AttachmentIcon, type DownloadAttachmentBytes } from '../attachments/AttachmentList';
import { formatFileSize } from '../attachments/formatFileSize';
import { RichTextEditor, type RichTextEditorHandle } from '../editor/RichTextEditor';
import type { OutgoingMessage } from '../gmail/outgoing';
import type { SendOnceOptions } from '../gmail/sendOnce';
import { listAttachments } from '../model/message';
import { forwardAttachments, forwardQuoteHtml, forwardSubject } from '../model/replyForward';
import { trimWs } from '../model/text';
import type { AttachmentInfo, GmailMessage } from '../model/types';
import { inlineDraftKey } from '../stores';
import { InlineError, InlinePanel, InlineStatus } from './inlinePanel';
import { useInlineDraft, type LookForEarlierSend } from './useInlineDraft';

export type SendForward = (message: OutgoingMessage, options?: SendOnceOptions) => Promise<void>;

export interface InlineForwardBoxProps {
  message: GmailMessage;
  profileEmail: string;
  sendForward: SendForward;
  lookForEarlierSend: LookForEarlierSend;
  downloadAttachment: DownloadAttachmentBytes;
  onClose: () => void;
  onSent: () => void;
}

const forwardEditorMinHeight = 200;

export function InlineForwardBox({
  message,
  profileEmail,
  sendForward,
  lookForEarlierSend,
  downloadAttachment,
  onClose,
  onSent,
}: InlineForwardBoxProps) {
  const editorRef = useRef<RichTextEditorHandle | null>(null);
  const toRef = useRef('');
  // The editor's text as it was made, the quote or the draft: only a change from it is typing.
  const madeHtml = useRef<string | null>(null);
  const draft = useInlineDraft({
    draftKey: inlineDraftKey(profileEmail, 'forward', message.threadId),
    senderEmail: profileEmail,
    content: () => {
      const editor = editorRef.current;
      if (!editor) return null;
      const html = editor.getHTML();
      const edited = madeHtml.current !== null && html !== madeHtml.current;
      return { to: toRef.current, html, typed: restored || edited || trimWs(toRef.current) !== '' };
    },
    lookForEarlierSend,
    onSentEarlier: onSent,
  });
  const restored = draft.start !== null;
  const [quote] = useState(() => draft.start?.html ?? forwardQuoteHtml(message));
  const [to, setTo] = useState(() => draft.start?.to ?? '');
  toRef.current = to;
  const [kept, setKept] = useState<AttachmentInfo[]>(() => listAttachments(message));
  const { sending, error, status, busy, run, messageId } = draft;
  const toBlank = trimWs(to) === '';
  const bodyChanged = () => {
    madeHtml.current ??= editorRef.current?.getHTML() ?? null;
    draft.changed();
  };

  const send = () => {
    const editor = editorRef.current;
    if (!editor || toBlank || busy.current) return;
    const text = editor.getText();
    if (trimWs(text) === '') return;
    const html = editor.getHTML();
    void run(async (options) => {
      const files = await forwardAttachments(kept, (file) =>
        downloadAttachment(file.messageId, file.attachmentId),
      );
      await sendForward(
        { to, subject: forwardSubject(message), html, text, attachments: files, messageId },
        options,
      );
    }, onSent);
  };

  return (
    <InlinePanel label="Forward" heading="Forward this message" onSend={send} onClose={onClose}>
      <input
        type="email"
        aria-label="To"
        placeholder="To (email address)"
        className="text-field inline-box-to"
        autoFocus
        value={to}
        onChange={(event) => {
          toRef.current = event.target.value;
          setTo(event.target.value);
          draft.changed();
        }}
      />
      <RichTextEditor
        ref={editorRef}
        label="Forward text"
        placeholder="Add a message..."
        initialContent={quote}
        minHeight={forwardEditorMinHeight}
        onContentChange={bodyChanged}
        onEscape={onClose}
        onSend={send}
      />
      {kept.length > 0 && (
        <ul className="inline-box-files" aria-label="Forwarded attachments">
          {kept.map((file) => (
            <li key={file.attachmentId} className="inline-box-file">
              <AttachmentIcon />
              <span className="inline-box-file-name">{file.filename}</span>
              <span className="inline-box-file-size">{formatFileSize(file.size)}</span>
              <button
                type="button"
                className="inline-box-file-remove"
                title="Remove attachment"
                aria-label={`Remove ${file.filename}`}
                onClick={() => setKept((files) => files.filter((f) => f !== file))}
              >
                <X size={12} aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}
      <InlineStatus text={status} />
      <InlineStatus text={draft.notSaved} />
      <InlineError text={error} />
      <div className="inline-box-actions">
        <button type="button" className="dialog-button" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="dialog-button dialog-button-filled"
          disabled={toBlank || sending || status !== null}
          onClick={send}
        >
          {sending ? 'Sending...' : 'Forward'}
        </button>
      </div>
    </InlinePanel>
  );
}
