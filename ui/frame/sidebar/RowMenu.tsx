// The three-dot menu of a sidebar row: Rename and Delete, each present when its callback is.
// Opening it never selects the row, and closing it leaves the focus where the chosen entry put it
// (a rename field would otherwise lose it to the trigger a tick later).
import { EllipsisVertical, Pencil, Trash2 } from 'lucide-react';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '../../shell/DropdownMenu';

export interface RowMenuProps {
  title: string;
  label: string;
  onRename?: () => void;
  onDelete?: () => void;
}

export function RowMenu({ title, label, onRename, onDelete }: RowMenuProps) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger
        className="row-menu-trigger"
        title={title}
        aria-label={label}
        onClick={(event) => event.stopPropagation()}
      >
        <EllipsisVertical size={14} />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" onCloseAutoFocus={(event) => event.preventDefault()}>
        {onRename && (
          <DropdownMenuItem onSelect={onRename}>
            <Pencil size={13} />
            Rename
          </DropdownMenuItem>
        )}
        {onDelete && (
          <DropdownMenuItem data-variant="danger" onSelect={onDelete}>
            <Trash2 size={13} />
            Delete
          </DropdownMenuItem>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
