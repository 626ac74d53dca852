// The remind dialog as far as the frame wires it: one wake time, an hour from now.
import { ModalFrame } from '../../shell/ModalFrame';

export interface RemindDialogProps {
  onRemind: (wakeAtMs: number) => void;
  onClose: () => void;
}

const hourMs = 3_600_000;

export function RemindDialog({ onRemind, onClose }: RemindDialogProps) {
  return (
    <ModalFrame
      label="Remind me"
      zIndex={120}
      veil="rgba(0, 0, 0, 0.45)"
      panelStyle={{ width: 360, padding: 12 }}
      onCancel={onClose}
    >
      <button type="button" className="palette-row" onClick={() => onRemind(Date.now() + hourMs)}>
        In one hour
      </button>
    </ModalFrame>
  );
}
