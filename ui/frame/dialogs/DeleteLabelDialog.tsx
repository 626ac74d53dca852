// "Delete label?": the label leaves the messages it is on; the mail stays.
import { ModalFrame } from '../../shell/ModalFrame';
import type { GmailLabel } from '../../mail/gmail/client';

export interface DeleteLabelDialogProps {
  label: GmailLabel;
  deleting: boolean;
  error: string | null;
  onDelete: () => void;
  onCancel: () => void;
}

export function DeleteLabelDialog({
  label,
  deleting,
  error,
  onDelete,
  onCancel,
}: DeleteLabelDialogProps) {
  return (
    <ModalFrame
      label="Delete label?"
      zIndex={110}
      veil="rgba(0, 0, 0, 0.45)"
      panelStyle={{ width: 380, padding: 20 }}
      onCancel={onCancel}
    >
      <h2 className="dialog-title" style={{ marginBottom: 8 }}>
        Delete label?
      </h2>
      <p className="dialog-text" style={{ lineHeight: 1.5, marginBottom: 16 }}>
        {`Delete “${label.name}”? This removes the label from any messages and threads it is applied to, but it does not delete the emails.`}
      </p>
      {error !== null && (
        <p role="alert" className="dialog-error">
          {error}
        </p>
      )}
      <div className="dialog-buttons">
        {/* A deleted label cannot be had back: a stray Enter must not be the one that deletes. */}
        <button
          type="button"
          className="dialog-button"
          data-autofocus
          disabled={deleting}
          onClick={onCancel}
        >
          Cancel
        </button>
        <button
          type="button"
          className="dialog-button dialog-button-danger"
          disabled={deleting}
          onClick={onDelete}
        >
          {deleting ? 'Deleting...' : 'Delete'}
        </button>
      </div>
    </ModalFrame>
  );
}
