// The reply under a thread: written in the editor and sent in the thread to the addresses the reply
// rules give (the Reply-To, else the sender; for one's own message, its recipients), which its
// heading names. What is typed is kept as the thread's reply draft (useInlineDraft.ts).
import { useRef } from 'react';
import { RichTextEditor, type RichTextEditorHandle } from '../editor/RichTextEditor';
import type { OutgoingMessage } from '../gmail/outgoing';
import type { SendOnceOptions } from '../gmail/sendOnce';
import { readAddressList } from '../model/addresses';
import { replyFields } from '../model/replyForward';
import { trimWs } from '../model/text';
import type { GmailMessage, GmailThread } from '../model/types';
import { inlineDraftKey } from '../stores';
import { InlineError, InlinePanel, InlineStatus } from './inlinePanel';
import { useInlineDraft, type LookForEarlierSend } from './useInlineDraft';

export type SendReply = (
  threadId: string,
  message: OutgoingMessage,
  options?: SendOnceOptions,
) => Promise<void>;

export interface InlineReplyBoxProps {
  thread: GmailThread;
  message: GmailMessage;
  profileEmail: string;
  sendReply: SendReply;
  lookForEarlierSend: LookForEarlierSend;
  onClose: () => void;
  onSent: () => void;
}

const replyEditorMinHeight = 120;

// Who the reply goes to, as its heading names them: "Name (address)" or the bare address each.
export function replyRecipientsText(to: string): string {
  return readAddressList(to)
    .filter((address) => address.email !== '')
    .map((address) =>
      address.displayName ? `${address.displayName} (${address.email})` : address.email,
    )
    .join(', ');
}

export function InlineReplyBox({
  thread,
  message,
  profileEmail,
  sendReply,
  lookForEarlierSend,
  onClose,
  onSent,
}: InlineReplyBoxProps) {
  const editorRef = useRef<RichTextEditorHandle | null>(null);
  const draft = useInlineDraft({
    draftKey: inlineDraftKey(profileEmail, 'reply', thread.id),
    senderEmail: profileEmail,
    content: () => {
      const editor = editorRef.current;
      if (!editor) return null;
      return { to: '', html: editor.getHTML(), typed: !editor.isEmpty() };
    },
    lookForEarlierSend,
    onSentEarlier: onSent,
  });
  const { sending, error, status, busy, run, messageId } = draft;
  const { to, subject, inReplyTo, references } = replyFields(message, profileEmail);
  // A sender of a name alone (an encoded word, no address) and no Reply-To: nobody to send to.
  const noAddress = trimWs(to) === '';

  const send = () => {
    const editor = editorRef.current;
    if (!editor || noAddress || busy.current) return;
    const text = editor.getText();
    if (trimWs(text) === '') return;
    const html = editor.getHTML();
    void run(
      (options) =>
        sendReply(
          thread.id,
          { to, subject, html, text, inReplyTo, references, messageId },
          options,
        ),
      onSent,
    );
  };

  return (
    <InlinePanel
      label="Reply"
      heading={
        noAddress
          ? 'This message has no address to reply to'
          : `Replying to ${replyRecipientsText(to)}`
      }
      onSend={send}
      onClose={onClose}
    >
      <RichTextEditor
        ref={editorRef}
        label="Reply text"
        placeholder="Write your reply..."
        initialContent={draft.start?.html}
        autoFocus
        minHeight={replyEditorMinHeight}
        onContentChange={draft.changed}
        onEscape={onClose}
        onSend={send}
      />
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
          disabled={noAddress || sending || status !== null}
          onClick={send}
        >
          {sending ? 'Sending...' : 'Send'}
        </button>
      </div>
    </InlinePanel>
  );
}
