// The box the reader opens under a thread, given the mailbox's sending and download operations.
import type { DownloadAttachmentBytes } from '../attachments/AttachmentList';
import type { InlineBoxProps } from '../ThreadReader';
import { InlineForwardBox, type SendForward } from './InlineForwardBox';
import { InlineReplyBox, type SendReply } from './InlineReplyBox';
import type { LookForEarlierSend } from './useInlineDraft';

export interface InlineBoxOperations {
  sendReply: SendReply;
  sendForward: SendForward;
  lookForEarlierSend: LookForEarlierSend;
  downloadAttachment: DownloadAttachmentBytes;
}

export function InlineBox({
  kind,
  thread,
  message,
  profileEmail,
  onClose,
  onSent,
  sendReply,
  sendForward,
  lookForEarlierSend,
  downloadAttachment,
}: InlineBoxProps & InlineBoxOperations) {
  if (kind === 'reply')
    return (
      <InlineReplyBox
        thread={thread}
        message={message}
        profileEmail={profileEmail}
        sendReply={sendReply}
        lookForEarlierSend={lookForEarlierSend}
        onClose={onClose}
        onSent={onSent}
      />
    );
  return (
    <InlineForwardBox
      message={message}
      profileEmail={profileEmail}
      sendForward={sendForward}
      lookForEarlierSend={lookForEarlierSend}
      downloadAttachment={downloadAttachment}
      onClose={onClose}
      onSent={onSent}
    />
  );
}
