// The agent home's use of the setup, without its sections: the wizard while open, else the loading
// line, the load error or the setup prompt, else "The sections" and the "Configure Agent" button.
import { useState } from 'react';
import { AgentSetupPrompt } from '../agent/config/AgentSetupPrompt';
import { AgentSetupWizard } from '../agent/config/AgentSetupWizard';
import type { AgentConfigDraft } from '../agent/config/agentConfig';
import { useAgentConfig } from '../agent/config/useAgentConfig';

export function AgentSetupHost({
  accountId,
  accountEmail,
}: {
  accountId: string;
  accountEmail: string;
}) {
  const { config, loading, error, reloadError, configured, saveConfig } = useAgentConfig(accountId);
  const [wizardOpen, setWizardOpen] = useState(false);
  const save = async (draft: AgentConfigDraft) => {
    await saveConfig(draft);
    setWizardOpen(false);
  };

  if (wizardOpen) {
    return (
      <AgentSetupWizard
        accountEmail={accountEmail}
        config={config}
        onCancel={() => setWizardOpen(false)}
        onSave={save}
        onAutoSave={saveConfig}
        notice={reloadError}
      />
    );
  }
  if (loading) return <p>Loading...</p>;
  if (error !== null) return <p role="alert">{error}</p>;
  if (!configured) {
    return <AgentSetupPrompt accountEmail={accountEmail} onConfigure={() => setWizardOpen(true)} />;
  }
  return (
    <>
      <button type="button" onClick={() => setWizardOpen(true)}>
        Configure Agent
      </button>
      <p>The sections</p>
    </>
  );
}
