// The smaller pieces of the chat's field: the attached files, the Add context menu, and the button
// that sends, stops, or says the turn is stopping.
import { ArrowUp, FileText, Paperclip, Plus, Square, X } from 'lucide-react';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '../../shell/DropdownMenu';
import type { ChatAttachment } from './attachments';

export function AttachmentChips({
  attachments,
  onRemove,
}: {
  attachments: readonly ChatAttachment[];
  onRemove: (id: string) => void;
}) {
  return (
    <ul className="agent-attachments">
      {attachments.map((attachment) => (
        <li key={attachment.id} className="agent-attachment-chip">
          <FileText size={12} />
          <span>{attachment.name}</span>
          <button
            type="button"
            title={`Remove ${attachment.name}`}
            aria-label={`Remove ${attachment.name}`}
            onClick={() => onRemove(attachment.id)}
          >
            <X size={12} />
          </button>
        </li>
      ))}
    </ul>
  );
}

export function AddContextMenu({ onAddFile }: { onAddFile: () => void }) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger
        className="agent-add-context"
        aria-label="Add context"
        title="Add context"
      >
        <Plus size={14} />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start">
        <DropdownMenuItem onSelect={onAddFile}>
          <Paperclip size={12} /> Add file
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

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
