// The box of an approval card. It takes the focus when it appears while the user is at the chat
// (on the card itself, never on Approve, so an Enter meant for a message answers nothing), and
// every key pressed inside it is its own, not a shortcut of the view behind.
import { useEffect, useRef, type ReactNode } from 'react';
import { useChatFocus } from '../chat/chatFocus';

export function ApprovalCardFrame({
  label,
  className,
  children,
}: {
  label: string;
  className: string;
  children: ReactNode;
}) {
  const ref = useRef<HTMLElement>(null);
  const focus = useChatFocus();
  useEffect(() => {
    // Only its appearance moves the focus.
    if (ref.current) focus.cardAppeared(ref.current);
  }, []);
  return (
    <section
      ref={ref}
      tabIndex={-1}
      className={className}
      aria-label={label}
      data-owns-keys=""
      data-waiting-card=""
    >
      {children}
    </section>
  );
}
