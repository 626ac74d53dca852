// One message of the open thread: who sent it and when, its unsubscribe link, its body (HTML in
// the mail frame, plain text as text) and its attachments.
import { useEffect, useMemo, useState } from 'react';
import type { DownloadAttachmentBytes } from './imageDeferral';
import { extractBody, listAttachments, messageDate, parseSender } from './model/message';
import type { AttachmentInfo, GmailMessage } from './model/types';
import { findUnsubscribeTarget } from './model/unsubscribe';
import { AttachmentList } from './attachments/AttachmentList';
import { EmailFrame } from './EmailFrame';
import { useFetchedBody } from './fetchedBody';
import { performUnsubscribeAction, type UnsubscribeState } from './unsubscribeAction';

const copiedFor = 2_000;
const idle: UnsubscribeState = { status: 'idle', message: '' };

export interface MessageCardProps {
  message: GmailMessage;
  downloadAttachment?: DownloadAttachmentBytes;
  onPreviewAttachment?: (attachment: AttachmentInfo) => void;
  onDownloadComplete?: (path: string) => void;
}

function unsubscribeLabel(busy: boolean, state: UnsubscribeState): string {
  if (busy) return 'Unsubscribing';
  if (state.status === 'sent') return 'Unsubscribe sent';
  if (state.status === 'opened') return 'Opened';
  return 'Unsubscribe';
}

export function MessageCard({
  message,
  downloadAttachment,
  onPreviewAttachment,
  onDownloadComplete,
}: MessageCardProps) {
  const sender = parseSender(message);
  const body = useFetchedBody(
    useMemo(() => extractBody(message), [message]),
    downloadAttachment,
  );
  const attachments = useMemo(() => listAttachments(message), [message]);
  const target = useMemo(() => findUnsubscribeTarget(message), [message]);

  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), copiedFor);
    return () => clearTimeout(timer);
  }, [copied]);
  const copyRaw = () => {
    navigator.clipboard.writeText(body.content).then(
      () => setCopied(true),
      () => undefined,
    );
  };

  const [busy, setBusy] = useState(false);
  const [unsubscribe, setUnsubscribe] = useState(idle);
  useEffect(() => {
    setBusy(false);
    setUnsubscribe(idle);
  }, [message.id, target?.url, target?.action]);
  const runUnsubscribe = async () => {
    if (!target) return;
    setBusy(true);
    setUnsubscribe(idle);
    setUnsubscribe(await performUnsubscribeAction(target));
    setBusy(false);
  };

  return (
    <article className="message-card" aria-label={`Message from ${sender.name}`}>
      <header className="message-card-header">
        <span className="message-card-sender">
          <span className="message-card-name">{sender.name}</span>
          <span className="message-card-email">{sender.email}</span>
        </span>
        <span className="message-card-meta">
          <button
            type="button"
            className="message-card-copy"
            title="Copy raw email content"
            onClick={copyRaw}
          >
            {copied ? 'Copied' : 'Copy raw'}
          </button>
          <time className="message-card-date">{messageDate(message).toLocaleString()}</time>
        </span>
      </header>
      {target && (
        <div className="message-card-unsubscribe">
          <button
            type="button"
            className="message-card-unsubscribe-button"
            data-status={unsubscribe.status}
            disabled={busy || unsubscribe.status === 'sent'}
            onClick={() => void runUnsubscribe()}
          >
            {unsubscribeLabel(busy, unsubscribe)}
          </button>
          {unsubscribe.message !== '' && (
            <span className="message-card-unsubscribe-message" data-status={unsubscribe.status}>
              {unsubscribe.message}
            </span>
          )}
        </div>
      )}
      {body.isHtml ? (
        <EmailFrame
          html={body.content}
          pendingCidImages={body.pendingCidImages}
          downloadAttachment={downloadAttachment}
        />
      ) : (
        <div className="message-card-text">{body.content}</div>
      )}
      {attachments.length > 0 && (
        <AttachmentList
          attachments={attachments}
          downloadAttachment={downloadAttachment}
          onPreviewAttachment={onPreviewAttachment}
          onDownloadComplete={onDownloadComplete}
        />
      )}
    </article>
  );
}
