// The button that shows or hides the Cc and Bcc fields.
import { ChevronUp } from 'lucide-react';

export function CopiesToggle({ open, onToggle }: { open: boolean; onToggle: () => void }) {
  return (
    <button
      type="button"
      className="compose-copies-toggle"
      aria-label={open ? 'Hide Cc and Bcc' : 'Cc / Bcc'}
      aria-expanded={open}
      onClick={onToggle}
    >
      {open ? <ChevronUp size={14} /> : 'Cc / Bcc'}
    </button>
  );
}
