// "Sign out?": Escape cancels and Enter confirms from anywhere, except that Enter on a focused
// button presses that button (Cancel must cancel).
import { useEffect, useRef } from 'react';
import { ModalFrame } from '../../shell/ModalFrame';

export interface SignOutDialogProps {
  email: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function SignOutDialog({ email, onConfirm, onCancel }: SignOutDialogProps) {
  const confirmRef = useRef(onConfirm);
  confirmRef.current = onConfirm;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Enter') return;
      if (event.target instanceof HTMLButtonElement) return;
      event.preventDefault();
      confirmRef.current();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);

  return (
    <ModalFrame
      label="Sign out?"
      zIndex={100}
      veil="rgba(0, 0, 0, 0.5)"
      panelStyle={{ width: '100%', maxWidth: 360, padding: 24, display: 'grid', gap: 16 }}
      onCancel={onCancel}
    >
      <h2 className="dialog-title" style={{ fontSize: 15 }}>
        Sign out?
      </h2>
      <p className="dialog-text" style={{ lineHeight: 1.5 }}>
        {`You'll be signed out of ${email}. You can always sign back in later.`}
      </p>
      <div className="dialog-buttons">
        <button type="button" className="dialog-button" onClick={onCancel}>
          Cancel
        </button>
        <button
          type="button"
          className="dialog-button dialog-button-danger"
          data-autofocus
          onClick={onConfirm}
        >
          Sign out
        </button>
      </div>
    </ModalFrame>
  );
}
