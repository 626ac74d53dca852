// "Remove rule?": asked before a rule leaves this account's configuration.
import { ModalFrame } from '../../shell/ModalFrame';
import { buttonStyles } from '../styles';
import type { AgentRule } from './agentConfig';

export interface RemoveRuleDialogProps {
  rule: AgentRule;
  onCancel: () => void;
  onRemove: () => void;
}

export function RemoveRuleDialog({ rule, onCancel, onRemove }: RemoveRuleDialogProps) {
  return (
    <ModalFrame
      label="Remove rule?"
      zIndex={120}
      veil="rgba(0, 0, 0, 0.45)"
      panelStyle={{ width: 380, padding: 20 }}
      onCancel={onCancel}
    >
      <h2 className="dialog-title">Remove rule?</h2>
      <p className="dialog-text">
        This removes the rule from this inbox only. It will not change emails or rules for other
        accounts.
      </p>
      <div className="removed-rule-text">{rule.text}</div>
      <div className="dialog-buttons">
        <button type="button" style={buttonStyles.secondary} onClick={onCancel}>
          Cancel
        </button>
        <button type="button" data-autofocus style={buttonStyles.danger} onClick={onRemove}>
          Remove
        </button>
      </div>
    </ModalFrame>
  );
}
