// The rename form shared by chats and labels: a field that starts from the current name and a Save
// that is allowed only for a new, non-blank name.
import { useState } from 'react';
import { ModalFrame } from '../../shell/ModalFrame';
import { trimWs } from '../../mail/model/text';

export interface RenameDialogProps {
  title: string;
  current: string;
  saving: boolean;
  savingText: string;
  error: string | null;
  onSave: (name: string) => void;
  onCancel: () => void;
}

export function RenameDialog({
  title,
  current,
  saving,
  savingText,
  error,
  onSave,
  onCancel,
}: RenameDialogProps) {
  const [text, setText] = useState(current);
  const name = trimWs(text);
  const allowed = name !== '' && name !== trimWs(current) && !saving;
  return (
    <ModalFrame
      label={title}
      zIndex={110}
      veil="rgba(0, 0, 0, 0.45)"
      panelStyle={{ width: 360, padding: 20 }}
      onCancel={onCancel}
    >
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (allowed) onSave(name);
        }}
      >
        <h2 className="dialog-title" style={{ marginBottom: 12 }}>
          {title}
        </h2>
        <input
          aria-label={title}
          className="text-field dialog-field"
          value={text}
          data-autofocus
          onChange={(event) => setText(event.target.value)}
        />
        {error !== null && (
          <p role="alert" className="dialog-error">
            {error}
          </p>
        )}
        <div className="dialog-buttons" style={{ marginTop: 16 }}>
          <button type="button" className="dialog-button" disabled={saving} onClick={onCancel}>
            Cancel
          </button>
          <button type="submit" className="dialog-button dialog-button-filled" disabled={!allowed}>
            {saving ? savingText : 'Save'}
          </button>
        </div>
      </form>
    </ModalFrame>
  );
}
