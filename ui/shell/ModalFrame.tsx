// The one frame of the page's modal dialogs: a blurred veil over the window with a centred panel.
// The veil cancels only on a press that starts on the veil itself (a drag out of the panel does
// not), Escape cancels from anywhere in the window, and the dialog counts as open for the modal
// gate while it is mounted. Focus moves to the panel's `data-autofocus` element, else its first
// enabled button, so Enter presses a button from the start, else the panel; when the dialog goes,
// focus returns to the control that opened it (`useFocusReturn`).
import { useEffect, useRef, type CSSProperties, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useFocusReturn } from './focusReturn';
import { useModal } from './modalGate';

export interface ModalFrameProps {
  label: string;
  zIndex: number;
  veil: string;
  panelStyle?: CSSProperties;
  // Absent: Escape and the veil do nothing (a dialog busy with work the user cannot stop).
  onCancel?: () => void;
  children: ReactNode;
}

export function ModalFrame({
  label,
  zIndex,
  veil,
  panelStyle,
  onCancel,
  children,
}: ModalFrameProps) {
  useModal();
  const panelRef = useRef<HTMLDivElement>(null);
  const cancelRef = useRef(onCancel);
  cancelRef.current = onCancel;
  useFocusReturn(panelRef);

  useEffect(() => {
    // A tick later, so that a menu which opened the dialog and closes in the same moment has let go
    // of the focus (its focus trap would take it back).
    const focusTimer = setTimeout(() => {
      const panel = panelRef.current;
      const first =
        panel?.querySelector<HTMLElement>('[data-autofocus]') ??
        panel?.querySelector<HTMLElement>('button:not(:disabled)');
      first?.focus();
      if (panel && !panel.contains(document.activeElement)) panel.focus();
    }, 0);
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      cancelRef.current?.();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      clearTimeout(focusTimer);
      window.removeEventListener('keydown', onKeyDown);
    };
  }, []);

  return createPortal(
    <div
      className="modal-veil"
      style={{ zIndex, background: veil }}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onCancel?.();
      }}
    >
      <div
        ref={panelRef}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        className="modal-panel"
        style={panelStyle}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}
