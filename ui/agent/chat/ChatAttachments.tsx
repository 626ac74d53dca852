// What the chat's field holds besides the text: the attached files, and the Add context menu that
// attaches one.
import { FileText, Paperclip, Plus, X } from 'lucide-react';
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
