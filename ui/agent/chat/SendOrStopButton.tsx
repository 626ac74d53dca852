// The chat field's button: it sends, stops the running turn, or says the turn is stopping.
import { ArrowUp, Square } from 'lucide-react';

export function SendOrStopButton({
  stopping,
  working,
  canSend,
  onStop,
}: {
  stopping: boolean;
  // A turn runs, or the message is still being sent.
  working: boolean;
  canSend: boolean;
  onStop: () => void;
}) {
  if (stopping)
    return (
      <button type="button" className="agent-send-button" disabled aria-label="Stopping…">
        Stopping…
      </button>
    );
  if (working)
    return (
      <button
        type="button"
        className="agent-send-button"
        aria-label="Stop"
        title="Stop"
        onClick={onStop}
      >
        <Square size={12} />
      </button>
    );
  return (
    <button
      type="submit"
      className="agent-send-button"
      aria-label="Send"
      title="Send"
      disabled={!canSend}
    >
      <ArrowUp size={14} />
    </button>
  );
}
