import type { GmailLabel } from '../../mail/gmail/client';
import { RenameDialog } from './RenameDialog';

export interface RenameLabelDialogProps {
  label: GmailLabel;
  saving: boolean;
  error: string | null;
  onSave: (name: string) => void;
  onCancel: () => void;
}

export function RenameLabelDialog({ label, ...rest }: RenameLabelDialogProps) {
  return (
    <RenameDialog title="Rename label" current={label.name} savingText="Saving..." {...rest} />
  );
}
