// What the reply box and the forward box share: the panel under the last card, its error line, and
// a send that runs once at a time and keeps the box as written when it fails. The box's message
// keeps one Message-ID for every attempt, so an attempt Gmail may have taken is never repeated.
import { useRef, useState, type ReactNode } from 'react';
import { sendFailureText } from '../gmail/failure';
import { newMessageId } from '../gmail/sendOnce';

export function InlinePanel({
  label,
  heading,
  children,
}: {
  label: string;
  heading: ReactNode;
  children: ReactNode;
}) {
  return (
    <section aria-label={label} className="inline-box">
      <p className="inline-box-heading">{heading}</p>
      {children}
    </section>
  );
}

export function InlineError({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <p role="alert" className="inline-box-error">
      {text}
    </p>
  );
}

export function useInlineSend(senderEmail?: string) {
  const [messageId] = useState(() => newMessageId(senderEmail));
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A ref, not the state: a second Ctrl+Enter arrives before the re-render that disables the button.
  const busy = useRef(false);
  const run = async (work: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    setSending(true);
    setError(null);
    try {
      await work();
    } catch (reason) {
      setError(sendFailureText(reason));
    } finally {
      busy.current = false;
      setSending(false);
    }
  };
  return { sending, error, busy, run, messageId };
}
