// One message of the open thread: who sent it and when, its unsubscribe link, its body (HTML in
// the mail frame, plain text as text) and its attachments.
import { useEffect, useMemo, useState } from 'react';
import type { DownloadAttachmentBytes } from './imageDeferral';
import { extractBody, listAttachments, messageDate, parseSender } from './model/message';
import type { AttachmentInfo, GmailMessage } from './model/types';
import { AttachmentList } from './attachments/AttachmentList';
import { useFetchedBody } from './fetchedBody';
import { bodyPieceChars, htmlPieces } from './htmlPieces';
import { NearViewEmailFrame } from './NearViewEmailFrame';
import { performUnsubscribeAction, type UnsubscribeState } from './unsubscribeAction';
import { useUnsubscribeTarget } from './useUnsubscribeTarget';

const copiedFor = 2_000;
// The platform's default date and time, as toLocaleString writes it, from one formatter for all cards.
const cardDate = new Intl.DateTimeFormat(undefined, {
  year: 'numeric',
  month: 'numeric',
  day: 'numeric',
  hour: 'numeric',
  minute: 'numeric',
  second: 'numeric',
});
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
  const target = useUnsubscribeTarget(message, body);
  // A long plain-text body shows its first piece until the whole is asked for.
  const [wholeText, setWholeText] = useState(false);
  const clipText = !body.isHtml && !wholeText && body.content.length > bodyPieceChars;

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
          <time className="message-card-date">{cardDate.format(messageDate(message))}</time>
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
        <NearViewEmailFrame
          html={body.content}
          pendingCidImages={body.pendingCidImages}
          downloadAttachment={downloadAttachment}
        />
      ) : (
        <div className="message-card-text">
          {clipText ? htmlPieces(body.content)[0] : body.content}
        </div>
      )}
      {clipText && (
        <button type="button" className="email-frame-whole" onClick={() => setWholeText(true)}>
          Show the whole message
        </button>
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
