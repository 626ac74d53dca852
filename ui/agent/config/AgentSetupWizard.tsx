// The setup of the account's agent: for now only its stored settings saved as they are.
import type { AgentConfig, AgentConfigDraft } from '../../shell/commands';
import { buttonStyles } from '../styles';

export interface AgentSetupWizardProps {
  accountEmail: string;
  config: AgentConfig | null;
  onCancel: () => void;
  onSave: (draft: AgentConfigDraft) => Promise<void>;
  onAutoSave: (draft: AgentConfigDraft) => Promise<void>;
  notice?: string | null;
}

export function AgentSetupWizard({
  accountEmail,
  config,
  onCancel,
  onSave,
}: AgentSetupWizardProps) {
  return (
    <div className="agent-setup-wizard">
      <p>{accountEmail}</p>
      <h2>Configure your agent</h2>
      <button type="button" style={buttonStyles.secondary} onClick={onCancel}>
        Cancel
      </button>
      <button
        type="button"
        style={buttonStyles.primary}
        onClick={() => void onSave({ ...config }).catch(() => {})}
      >
        Save
      </button>
    </div>
  );
}
