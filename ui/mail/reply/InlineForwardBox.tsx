// The forward under a thread: its last message quoted in the editor, its files kept unless
// removed, sent as a new message to the address typed.
import { X } from 'lucide-react';
import { useRef, useState } from 'react';
import { AttachmentIcon, type DownloadAttachmentBytes } from '../attachments/AttachmentList';
import { formatFileSize } from '../attachments/formatFileSize';
import { RichTextEditor, type RichTextEditorHandle } from '../editor/RichTextEditor';
import type { OutgoingMessage } from '../gmail/outgoing';
import { listAttachments } from '../model/message';
import { forwardAttachments, forwardQuoteHtml, forwardSubject } from '../model/replyForward';
import { trimWs } from '../model/text';
import type { AttachmentInfo, GmailMessage } from '../model/types';
import { InlineError, InlinePanel, useInlineSend } from './inlinePanel';

export type SendForward = (message: OutgoingMessage) => Promise<void>;

export interface InlineForwardBoxProps {
  message: GmailMessage;
  profileEmail?: string;
  sendForward: SendForward;
  downloadAttachment: DownloadAttachmentBytes;
  onClose: () => void;
  onSent: () => void;
}

const forwardEditorMinHeight = 200;

export function InlineForwardBox({
  message,
  profileEmail,
  sendForward,
  downloadAttachment,
  onClose,
  onSent,
}: InlineForwardBoxProps) {
  const [quote] = useState(() => forwardQuoteHtml(message));
  const [to, setTo] = useState('');
  const [kept, setKept] = useState<AttachmentInfo[]>(() => listAttachments(message));
  const editorRef = useRef<RichTextEditorHandle | null>(null);
  const { sending, error, busy, run, messageId } = useInlineSend(profileEmail);
  const toBlank = trimWs(to) === '';

  const send = () => {
    const editor = editorRef.current;
    if (!editor || toBlank || busy.current) return;
    const text = editor.getText();
    if (trimWs(text) === '') return;
    const html = editor.getHTML();
    void run(async () => {
      const files = await forwardAttachments(kept, (file) =>
        downloadAttachment(file.messageId, file.attachmentId),
      );
      await sendForward({
        to,
        subject: forwardSubject(message),
        html,
        text,
        attachments: files,
        messageId,
      });
      onSent();
    });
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
        onChange={(event) => setTo(event.target.value)}
      />
      <RichTextEditor
        ref={editorRef}
        label="Forward text"
        placeholder="Add a message..."
        initialContent={quote}
        minHeight={forwardEditorMinHeight}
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
      <InlineError text={error} />
      <div className="inline-box-actions">
        <button type="button" className="dialog-button" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="dialog-button dialog-button-filled"
          disabled={toBlank || sending}
          onClick={send}
        >
          {sending ? 'Sending...' : 'Forward'}
        </button>
      </div>
    </InlinePanel>
  );
}
