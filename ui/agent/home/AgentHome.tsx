// The "Agent" page: the setup while the account's agent is not configured, else the items that
// need the user (worked through from the keyboard, one at a time in the review panel) and the
// digest of what the agent did, with the pending unsubscribe suggestions.
import { RefreshCw } from 'lucide-react';
import { useEffect, useMemo, useRef, useSyncExternalStore, type ReactNode } from 'react';
import type { AgentConfigDraft } from '../../shell/commands';
import { focusHomeProps, useFocusHome } from '../../shell/focusHome';
import { mailProviderDomain } from '../../mail/senderHelpers';
import { useLabelNames } from '../../mail/labelNames';
import { isConfigured } from '../config/agentConfigStore';
import { AgentSetupPrompt } from '../config/AgentSetupPrompt';
import { AgentSetupWizard } from '../config/AgentSetupWizard';
import { useAgentConfigState, useAgentConfigStore } from '../config/useAgentConfig';
import { attachAgentHome } from '../storeFlows';
import { buttonStyles } from '../styles';
import { AgentHomeLists } from './AgentHomeLists';
import type { AgentHomeProps } from './homeTypes';
import { buildUpdateGroups } from './agentHomeModel';
import { createAgentHomeStore } from './agentHomeStore';
import { useAgentHomeKeys } from './useAgentHomeKeys';
import { useAttentionActions, useReviewPanelReport } from './useAttentionActions';
import { useAttentionSelection } from './useAttentionSelection';
import { useUnsubscribeLinks } from './useUnsubscribeLinks';
import './agentHome.css';

export function AgentHome(props: AgentHomeProps) {
  const { accountId, accountEmail, threads, headerAccessory, shortcutsEnabled = true } = props;
  const configStore = useAgentConfigStore(accountId);
  const agentConfig = useAgentConfigState(configStore);
  const { configured, config } = agentConfig;
  const labels = useLabelNames();

  const home = useMemo(
    () => createAgentHomeStore(accountId, () => isConfigured(configStore.getState())),
    [accountId, configStore],
  );
  const { actions: homeActions } = home;
  const state = useSyncExternalStore(home.subscribe, home.getState);
  const { activity, suggestions, filters, timeframe, wizardOpen, selectedId } = state;

  const propsRef = useRef(props);
  propsRef.current = props;

  useEffect(() => {
    homeActions.loadAll();
  }, [homeActions, configured]);

  useEffect(() => attachAgentHome(accountId, homeActions.recordsChanged), [accountId, homeActions]);

  const refresh = () => {
    propsRef.current.onRefresh();
    homeActions.refresh();
  };

  const groups = useMemo(
    () =>
      buildUpdateGroups({
        activity,
        suggestions,
        filters,
        timeframe,
        now: Date.now(),
        providerDomain: mailProviderDomain,
        threads,
        replaceLabelIds: labels.replaceLabelIds,
      }),
    [activity, suggestions, filters, timeframe, threads, labels],
  );

  const selection = useAttentionSelection(home, selectedId, propsRef);
  const actionsRef = useAttentionActions(home, propsRef, selection);
  useReviewPanelReport(propsRef, actionsRef, selection);
  const findLink = useUnsubscribeLinks(home, propsRef);

  const keysOn =
    shortcutsEnabled &&
    !agentConfig.loading &&
    agentConfig.error === null &&
    configured &&
    !wizardOpen &&
    props.error === null;
  useAgentHomeKeys(keysOn, selection.move, actionsRef);
  // The button that opened the wizard, or the wizard's Save, went with the view it was in; or the
  // home, loaded, now shows its controls.
  useFocusHome(`${wizardOpen}|${configured}|${agentConfig.loading}`);

  const saveAndClose = async (draft: AgentConfigDraft) => {
    await agentConfig.saveConfig(draft);
    homeActions.setWizardOpen(false);
  };
  const autoSave = async (draft: AgentConfigDraft) => {
    await agentConfig.saveConfig(draft);
  };

  let body: ReactNode;
  if (wizardOpen) {
    body = (
      <AgentSetupWizard
        accountEmail={accountEmail}
        config={config}
        onCancel={() => homeActions.setWizardOpen(false)}
        onSave={saveAndClose}
        onAutoSave={autoSave}
        notice={agentConfig.reloadError}
      />
    );
  } else if (agentConfig.loading) {
    body = <div className="agent-home-note">Loading...</div>;
  } else if (agentConfig.error !== null) {
    body = <div className="agent-home-danger">{agentConfig.error}</div>;
  } else if (!configured) {
    body = (
      <AgentSetupPrompt
        accountEmail={accountEmail}
        onConfigure={() => homeActions.setWizardOpen(true)}
      />
    );
  } else if (props.error !== null) {
    body = <div className="agent-home-danger">{props.error}</div>;
  } else {
    body = (
      <AgentHomeLists
        state={state}
        homeActions={homeActions}
        rows={selection.rows}
        groups={groups}
        select={selection.select}
        review={(threadId) => propsRef.current.onReview(threadId)}
        findLink={findLink}
      />
    );
  }

  return (
    <section aria-label="Agent" className="agent-home" tabIndex={-1} {...focusHomeProps}>
      <header className="bar">
        <h1 className="bar-title">Agent</h1>
        <div className="bar-actions">
          {configured && !wizardOpen && (
            <button
              type="button"
              style={buttonStyles.secondary}
              onClick={() => homeActions.setWizardOpen(true)}
            >
              Configure Agent
            </button>
          )}
          <button
            type="button"
            className="refresh-button"
            title="Refresh"
            aria-label="Refresh"
            onClick={refresh}
          >
            <RefreshCw size={14} />
          </button>
          {headerAccessory}
        </div>
      </header>
      {body}
    </section>
  );
}
