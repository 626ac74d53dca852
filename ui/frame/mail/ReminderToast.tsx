// The note that a reminder was set (or why not), at the window's lower right corner.
import { Clock } from 'lucide-react';

export interface ReminderToastProps {
  text: string;
  onDismiss: () => void;
}

export function ReminderToast({ text, onDismiss }: ReminderToastProps) {
  return (
    <div role="status" className="reminder-toast" onClick={onDismiss}>
      <Clock size={16} aria-hidden="true" />
      <span className="reminder-toast-text">{text}</span>
      <button
        type="button"
        aria-label="Dismiss"
        className="reminder-toast-close"
        onClick={(event) => {
          event.stopPropagation();
          onDismiss();
        }}
      >
        ×
      </button>
    </div>
  );
}
