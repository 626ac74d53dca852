// The reply under a thread: written in the editor and sent in the thread to the sender of its last
// message (or, for one's own message, to its recipients).
import { useRef } from 'react';
import { RichTextEditor, type RichTextEditorHandle } from '../editor/RichTextEditor';
import type { OutgoingMessage } from '../gmail/outgoing';
import { parseSender } from '../model/message';
import { replyFields } from '../model/replyForward';
import { trimWs } from '../model/text';
import type { GmailMessage, GmailThread } from '../model/types';
import { InlineError, InlinePanel, useInlineSend } from './inlinePanel';

export type SendReply = (threadId: string, message: OutgoingMessage) => Promise<void>;

export interface InlineReplyBoxProps {
  thread: GmailThread;
  message: GmailMessage;
  profileEmail: string;
  sendReply: SendReply;
  onClose: () => void;
  onSent: () => void;
}

const replyEditorMinHeight = 120;

export function InlineReplyBox({
  thread,
  message,
  profileEmail,
  sendReply,
  onClose,
  onSent,
}: InlineReplyBoxProps) {
  const editorRef = useRef<RichTextEditorHandle | null>(null);
  const { sending, error, busy, run, messageId } = useInlineSend(profileEmail);
  const sender = parseSender(message);
  const { to, subject, inReplyTo, references } = replyFields(message, profileEmail);
  // A sender of a name alone (an encoded word, no address) and no Reply-To: nobody to send to.
  const noAddress = trimWs(to) === '';

  const send = () => {
    const editor = editorRef.current;
    if (!editor || noAddress || busy.current) return;
    const text = editor.getText();
    if (trimWs(text) === '') return;
    const html = editor.getHTML();
    void run(async () => {
      await sendReply(thread.id, { to, subject, html, text, inReplyTo, references, messageId });
      onSent();
    });
  };

  return (
    <InlinePanel
      label="Reply"
      heading={
        noAddress
          ? 'This message has no address to reply to'
          : `Replying to ${sender.name} (${sender.email})`
      }
      onSend={send}
      onClose={onClose}
    >
      <RichTextEditor
        ref={editorRef}
        label="Reply text"
        placeholder="Write your reply..."
        autoFocus
        minHeight={replyEditorMinHeight}
        onEscape={onClose}
        onSend={send}
      />
      <InlineError text={error} />
      <div className="inline-box-actions">
        <button type="button" className="dialog-button" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="dialog-button dialog-button-filled"
          disabled={noAddress || sending}
          onClick={send}
        >
          {sending ? 'Sending...' : 'Send'}
        </button>
      </div>
    </InlinePanel>
  );
}
