import { useEffect, useMemo, useState } from 'react';
import { base64ToBytes } from '../shell/base64';
import type { DownloadAttachmentBytes } from './imageDeferral';
import { decodeText } from './model/charset';
import type { MessageBody } from './model/types';

// A body whose bytes Gmail keeps apart (`pendingText`) is fetched once the card shows, and read in
// its part's charset; until then, or when the fetch fails, the body is empty.
export function useFetchedBody(
  body: MessageBody,
  download: DownloadAttachmentBytes | undefined,
): MessageBody {
  const pending = body.pendingText;
  const [fetched, setFetched] = useState<{ attachmentId: string; content: string } | null>(null);
  useEffect(() => {
    if (!pending || !download) return;
    let live = true;
    download(pending.messageId, pending.attachmentId).then(
      (data) => {
        if (live)
          setFetched({
            attachmentId: pending.attachmentId,
            content: decodeText(base64ToBytes(data), pending.charset),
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
        ? { ...body, content: fetched.content }
        : body,
    [body, pending, fetched],
  );
}
