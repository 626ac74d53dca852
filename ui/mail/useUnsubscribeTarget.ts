// The unsubscribe link of a message card. A body longer than one piece is read one piece per task,
// so a huge mail never holds the page while its link is looked for; the row then shows a little
// later.
import { useEffect, useMemo, useState } from 'react';
import { bodyPieceChars, htmlPieces } from './htmlPieces';
import type { GmailMessage, MessageBody, UnsubscribeTarget } from './model/types';
import {
  bestUnsubscribeLink,
  findUnsubscribeTarget,
  unsubscribeCandidates,
  unsubscribeFromHeader,
  type UnsubscribeCandidate,
} from './model/unsubscribe';

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

export function useUnsubscribeTarget(
  message: GmailMessage,
  body: MessageBody,
): UnsubscribeTarget | null {
  const inPieces = body.content.length > bodyPieceChars;
  const direct = useMemo(
    () => (inPieces ? null : findUnsubscribeTarget(message)),
    [inPieces, message],
  );
  const [found, setFound] = useState<{ of: MessageBody; target: UnsubscribeTarget | null }>();
  useEffect(() => {
    if (!inPieces) return;
    let stopped = false;
    void (async () => {
      const candidates: UnsubscribeCandidate[] = [];
      for (const piece of htmlPieces(body.content)) {
        await nextTask();
        if (stopped) return;
        candidates.push(...unsubscribeCandidates(piece, body.isHtml));
      }
      setFound({
        of: body,
        target: bestUnsubscribeLink(candidates) ?? unsubscribeFromHeader(message),
      });
    })();
    return () => {
      stopped = true;
    };
  }, [inPieces, body, message]);
  if (!inPieces) return direct;
  return found?.of === body ? found.target : null;
}
