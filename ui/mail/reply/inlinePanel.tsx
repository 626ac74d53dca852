// What the reply box and the forward box share: the panel under the last card, its status line
// (Sent being looked in) and its error line. Their draft and send are useInlineDraft.ts.
import { type KeyboardEvent, type ReactNode } from 'react';
import { bindingOf } from '../../shell/keys';
import { composerKeys } from '../../shell/keymaps';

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

export function InlineStatus({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <p role="status" className="inline-box-status">
      {text}
    </p>
  );
}
