import { useEffect, useMemo, useState } from 'react';
import { base64ToBytes } from '../shell/base64';
import type { DownloadAttachmentBytes } from './imageDeferral';
import { decodeText } from './model/charset';
import { enclosedMessageBody } from './model/message';
import type { MessageBody } from './model/types';

// A body whose bytes Gmail keeps apart (`pendingText`) is fetched once the card shows, and read in
// its part's charset (an attached message: its own body); until then, or when the fetch fails,
// the body is empty.
export function useFetchedBody(
  body: MessageBody,
  download: DownloadAttachmentBytes | undefined,
): MessageBody {
  const pending = body.pendingText;
  const [fetched, setFetched] = useState<{
    attachmentId: string;
    content: string;
    isHtml?: boolean;
  } | null>(null);
  useEffect(() => {
    if (!pending || !download) return;
    let live = true;
    download(pending.messageId, pending.attachmentId).then(
      (data) => {
        if (!live) return;
        const bytes = base64ToBytes(data);
        // An attached message shows its own body, as text: its images are not fetched.
        const enclosed = pending.message
          ? enclosedMessageBody(bytes, pending.messageId)
          : undefined;
        setFetched({
          attachmentId: pending.attachmentId,
          content: enclosed?.content ?? decodeText(bytes, pending.charset),
          isHtml: enclosed?.isHtml,
        });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [pending, download]);
  return useMemo(
    () =>
      pending && fetched?.attachmentId === pending.attachmentId
        ? { ...body, content: fetched.content, isHtml: fetched.isHtml ?? body.isHtml }
        : body,
    [body, pending, fetched],
  );
}
