// The document a mail frame shows: the body cut into pieces, its images deferred, cleaned, and
// wrapped in the frame's own page. A clipped mail is cleaned in a task of its own, after the
// reader's render; any other mail is cleaned as it renders.
import { useEffect, useMemo, useState } from 'react';
import type { PendingCidImage } from './model/types';
import { emailFrameDocument, sanitizeEmailHtml, stripDocumentWrapper } from './emailHtml';
import { framePieces, openingPieces } from './htmlPieces';
import { deferEmailImages, type DeferredHtml } from './imageDeferral';

export const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

export interface FrameDocument {
  // Every part the frame can show, and how many of them it shows without being asked.
  parts: { all: string[]; opening: number };
  deferred: DeferredHtml;
  // Undefined until the first piece is cleaned.
  srcDoc: string | undefined;
}

export function useFrameDocument(html: string, pendingCidImages: PendingCidImage[]): FrameDocument {
  const parts = useMemo(() => {
    const [first, ...later] = framePieces(html);
    const opening = openingPieces(first, later.length > 0);
    return { all: [...opening, ...later], opening: opening.length };
  }, [html]);
  const deferred = useMemo(
    () => deferEmailImages(parts.all[0], pendingCidImages),
    [parts, pendingCidImages],
  );
  // A clipped mail's frame comes once it is cleaned; any other mail's frame shows at once.
  const cleanLater = parts.all.length > 1;
  const cleanedNow = useMemo(
    () => (cleanLater ? undefined : sanitizeEmailHtml(stripDocumentWrapper(deferred.html))),
    [cleanLater, deferred.html],
  );
  const [cleanedLater, setCleanedLater] = useState<{ source: string; html: string }>();
  useEffect(() => {
    if (!cleanLater) return;
    let dropped = false;
    void nextTask().then(() => {
      if (dropped) return;
      const source = deferred.html;
      setCleanedLater({
        source,
        html: sanitizeEmailHtml(stripDocumentWrapper(source)),
      });
    });
    return () => {
      dropped = true;
    };
  }, [cleanLater, deferred.html]);
  const sanitized =
    cleanedNow ?? (cleanedLater?.source === deferred.html ? cleanedLater.html : undefined);
  const srcDoc = useMemo(
    () => (sanitized === undefined ? undefined : emailFrameDocument(sanitized)),
    [sanitized],
  );
  return { parts, deferred, srcDoc };
}
