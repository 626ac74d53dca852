// Everything the agent home needs of the configuration in one place: whether the agent is set
// up, and, while it is not ready to show the home's own sections, the body to draw instead (the
// wizard, the loading line, the load error or the setup prompt).
import { useCallback, useState, type ReactNode } from 'react';
import type { AgentConfigDraft } from './agentConfig';
import { AgentSetupPrompt } from './AgentSetupPrompt';
import { AgentSetupWizard } from './AgentSetupWizard';
import { useAgentConfig, type AgentConfigState } from './useAgentConfig';

export interface AgentSetup {
  // The configuration has loaded, exists and is enabled.
  configured: boolean;
  // What to draw in place of the home's sections; null when the sections show.
  body: ReactNode | null;
  wizardOpen: boolean;
  openWizard(): void;
  // A failed re-read of the configuration (the last one read still applies).
  notice: string | null;
  state: AgentConfigState;
}

export function useAgentSetup(accountId: string, accountEmail: string): AgentSetup {
  const state = useAgentConfig(accountId);
  // Open for one account: switching accounts closes it rather than showing another's draft.
  const [openFor, setOpenFor] = useState<string | null>(null);
  const wizardOpen = openFor === accountId;
  const openWizard = useCallback(() => setOpenFor(accountId), [accountId]);
  const closeWizard = () => setOpenFor(null);
  const { config, loading, error, reloadError, configured, saveConfig } = state;

  const save = async (draft: AgentConfigDraft) => {
    await saveConfig(draft);
    closeWizard();
  };

  let body: ReactNode | null = null;
  if (wizardOpen) {
    body = (
      <AgentSetupWizard
        accountEmail={accountEmail}
        config={config}
        onCancel={closeWizard}
        onSave={save}
        onAutoSave={saveConfig}
        notice={reloadError}
      />
    );
  } else if (loading) {
    body = <div className="setup-status">Loading...</div>;
  } else if (error !== null) {
    body = (
      <div role="alert" className="setup-status" data-tone="danger">
        {error}
      </div>
    );
  } else if (!configured) {
    body = <AgentSetupPrompt accountEmail={accountEmail} onConfigure={openWizard} />;
  }

  return { configured, body, wizardOpen, openWizard, notice: reloadError, state };
}
