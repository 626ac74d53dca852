// What the reply box and the forward box share: the panel under the last card, its error line, and
// a send that runs once at a time and keeps the box as written when it fails. The box's message
// keeps one Message-ID for every attempt, so an attempt Gmail may have taken is never repeated.
import { useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { bindingOf } from '../../shell/keys';
import { composerKeys } from '../../shell/keymaps';
import { sendFailureText } from '../gmail/failure';
import { newMessageId } from '../gmail/sendOnce';

export function InlinePanel({
  label,
  heading,
  onSend,
  onClose,
  children,
}: {
  label: string;
  heading: ReactNode;
  onSend: () => void;
  onClose: () => void;
  children: ReactNode;
}) {
  // The send key and Escape from anywhere in the box: its fields, its toolbar, its buttons. The
  // editor takes its own first (they arrive prevented). Escape goes no further, or the reader's own
  // Escape would close the box too, or more.
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.nativeEvent.isComposing) return;
    const key = bindingOf(composerKeys, event);
    if (key === 'discard') event.stopPropagation();
    if (event.defaultPrevented || key === undefined) return;
    event.preventDefault();
    if (key === 'send') onSend();
    else onClose();
  };
  return (
    <section aria-label={label} className="inline-box" onKeyDown={onKeyDown}>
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
