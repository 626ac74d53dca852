// "Save draft?": asked before the user leaves a composer that holds unsaved content.
import { ModalFrame } from '../../shell/ModalFrame';

export interface SaveDraftDialogProps {
  saving: boolean;
  onSave: () => void;
  onDiscard: () => void;
  onCancel: () => void;
}

export function SaveDraftDialog({ saving, onSave, onDiscard, onCancel }: SaveDraftDialogProps) {
  return (
    <ModalFrame
      label="Save draft?"
      zIndex={100}
      veil="rgba(0, 0, 0, 0.5)"
      panelStyle={{ width: 340, padding: 24 }}
      // A save that is running cannot be taken back: until it ends the dialog stays.
      onCancel={saving ? undefined : onCancel}
    >
      <h2 className="dialog-title" style={{ marginBottom: 6 }}>
        Save draft?
      </h2>
      <p className="dialog-text" style={{ marginBottom: 20 }}>
        You have an unsaved message. Would you like to save it as a draft?
      </p>
      <div className="dialog-buttons">
        <button type="button" className="dialog-button" disabled={saving} onClick={onDiscard}>
          Discard
        </button>
        <button type="button" className="dialog-button" disabled={saving} onClick={onCancel}>
          Cancel
        </button>
        <button
          type="button"
          className="dialog-button dialog-button-filled"
          data-autofocus
          disabled={saving}
          onClick={onSave}
        >
          {saving ? 'Saving...' : 'Save Draft'}
        </button>
      </div>
    </ModalFrame>
  );
}
