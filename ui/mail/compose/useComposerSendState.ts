// What the composer's draft keeps of its send: the message's one Message-ID and when an attempt
// that may have gone through began. A composer restored with such an attempt looks for it in Sent
// first, and says so, before it can send: `sendingRef` holds the Send meanwhile.
import { useEffect, useRef, useState, type MutableRefObject, type RefObject } from 'react';
import { sendFailureText } from '../gmail/failure';
import { checkingEarlierSendText, newMessageId } from '../gmail/sendOnce';
import type { DraftSend } from '../stores';

export interface ComposerSendState {
  messageId: string;
  unconfirmedSince: MutableRefObject<number | undefined>;
  // What the stored draft keeps of it.
  stored: () => DraftSend;
}

export function useComposerSendState(start: DraftSend, senderEmail?: string): ComposerSendState {
  // One for every attempt to send this message: an attempt Gmail may have taken is not repeated.
  const [messageId] = useState(() => start.messageId ?? newMessageId(senderEmail));
  const unconfirmedSince = useRef(start.unconfirmedSince);
  const stored = () => {
    const since = unconfirmedSince.current;
    return { messageId, ...(since === undefined ? {} : { unconfirmedSince: since }) };
  };
  return { messageId, unconfirmedSince, stored };
}

export interface EarlierSendCheck {
  // Said while Sent is looked in.
  checking: string | null;
  // Why Sent could not be looked in.
  error: string | null;
}

export function useEarlierSendCheck({
  messageId,
  since,
  sendingRef,
  lookForEarlierSend,
  onFound,
}: {
  messageId: string;
  // When the earlier attempt began; none when no send may have gone through.
  since: number | undefined;
  sendingRef: RefObject<boolean>;
  lookForEarlierSend: (messageId: string, since: number) => Promise<boolean>;
  onFound: () => void;
}): EarlierSendCheck {
  const [checking, setChecking] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const hooks = useRef({ lookForEarlierSend, onFound });
  hooks.current = { lookForEarlierSend, onFound };
  useEffect(() => {
    if (since === undefined) return;
    let shown = true;
    sendingRef.current = true;
    setChecking(checkingEarlierSendText);
    hooks.current
      .lookForEarlierSend(messageId, since)
      .then((found) => {
        if (found && shown) hooks.current.onFound();
      })
      .catch((reason: unknown) => setError(sendFailureText(reason)))
      .finally(() => {
        sendingRef.current = false;
        setChecking(null);
      });
    return () => {
      shown = false;
    };
  }, []);
  return { checking, error };
}
