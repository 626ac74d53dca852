// The attachments under one message card: a chip per file that previews it (or saves it when
// there is no preview) and a button that always saves it.
import { Download, Paperclip } from 'lucide-react';
import { useState } from 'react';
import { toast } from 'sonner';
import { messageOf } from '../../shell/bridge';
import type { AttachmentInfo } from '../model/types';
import { formatFileSize } from './formatFileSize';
import { saveBase64AsDownload } from './saveDownload';

export type DownloadAttachmentBytes = (messageId: string, attachmentId: string) => Promise<string>;

export const AttachmentIcon = ({ size = 14 }: { size?: number }) => (
  <Paperclip size={size} style={{ opacity: 0.6, flexShrink: 0 }} aria-hidden="true" />
);

// Downloads the bytes and saves them; resolves with the path the shell saved the file at.
export async function saveAttachment(
  attachment: AttachmentInfo,
  downloadAttachment: DownloadAttachmentBytes,
  data?: string,
): Promise<string> {
  const bytes = data ?? (await downloadAttachment(attachment.messageId, attachment.attachmentId));
  return saveBase64AsDownload(bytes, attachment.filename, attachment.mimeType);
}

export function reportFailedDownload(attachment: AttachmentInfo, reason: unknown): void {
  console.error('Failed to download attachment:', reason);
  toast.error(`Could not download ${attachment.filename}: ${messageOf(reason)}`);
}

export interface AttachmentListProps {
  attachments: AttachmentInfo[];
  downloadAttachment?: DownloadAttachmentBytes;
  onPreviewAttachment?: (attachment: AttachmentInfo) => void;
  // The path the file was saved at.
  onDownloadComplete?: (path: string) => void;
}

export function AttachmentList({
  attachments,
  downloadAttachment,
  onPreviewAttachment,
  onDownloadComplete,
}: AttachmentListProps) {
  const [downloading, setDownloading] = useState<string | null>(null);

  const download = async (attachment: AttachmentInfo) => {
    if (!downloadAttachment || downloading === attachment.attachmentId) return;
    setDownloading(attachment.attachmentId);
    try {
      // Not inside the optional call: without a listener its argument would never run.
      const path = await saveAttachment(attachment, downloadAttachment);
      onDownloadComplete?.(path);
    } catch (reason) {
      reportFailedDownload(attachment, reason);
    } finally {
      setDownloading(null);
    }
  };

  const count = attachments.length;
  return (
    <section className="attachment-list" aria-label="Attachments">
      <div className="attachment-list-heading">
        {count} attachment{count === 1 ? '' : 's'}
      </div>
      <div className="attachment-chips">
        {attachments.map((attachment) => {
          // Busy, yet not disabled: a disabled button drops the focus to the page.
          const busy = downloading === attachment.attachmentId;
          return (
            <div
              key={attachment.attachmentId}
              className="attachment-chip"
              style={{ opacity: busy ? 0.6 : 1 }}
            >
              <button
                type="button"
                className="attachment-chip-main"
                aria-disabled={busy || undefined}
                onClick={() => {
                  if (busy) return;
                  if (onPreviewAttachment) onPreviewAttachment(attachment);
                  else void download(attachment);
                }}
              >
                <AttachmentIcon />
                <span className="attachment-chip-text">
                  <span className="attachment-chip-name">{attachment.filename}</span>
                  <span className="attachment-chip-size">{formatFileSize(attachment.size)}</span>
                </span>
              </button>
              <button
                type="button"
                className="attachment-chip-download"
                title="Download"
                aria-label={`Download ${attachment.filename}`}
                aria-disabled={busy || undefined}
                onClick={() => void download(attachment)}
              >
                <Download size={14} aria-hidden="true" />
              </button>
            </div>
          );
        })}
      </div>
    </section>
  );
}
