// One account's stored agent configuration, without React: read on start, read again whenever the
// agent's records change, and saved from the setup wizard.
//
// Load, re-read and save share one sequence: an answer applies only while no later request has
// started, so a slow re-read cannot overwrite what a save just stored, and an answer that comes
// after `stop` never lands. A failed re-read keeps the configuration it had (a null there would make
// the wizard fall back on the defaults and the next Save store them) and reports itself apart.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { messageOf } from '../../shell/bridge';
import { call } from '../../shell/commands';
import { setIfChanged } from '../../shell/storeChange';
import { attachAgentConfig } from '../storeFlows';
import { normaliseAgentConfigDraft, type AgentConfig, type AgentConfigDraft } from './agentConfig';

export interface AgentConfigData {
  config: AgentConfig | null;
  loading: boolean;
  // The failed first load of this account: there is no configuration to show.
  error: string | null;
  // A failed later read; `config` is still the last one read.
  reloadError: string | null;
}

export interface AgentConfigActions {
  saveConfig(draft: AgentConfigDraft): Promise<AgentConfig>;
  clearConfig(): Promise<void>;
}

export type AgentConfigStore = Pick<StoreApi<AgentConfigData>, 'getState' | 'subscribe'> & {
  actions: AgentConfigActions;
  // Reads the configuration and follows the agent's records; the function it gives stops both.
  start(): () => void;
};

export const isConfigured = (state: AgentConfigData): boolean =>
  state.config !== null && state.config.enabled;

export function createAgentConfigStore(accountId: string): AgentConfigStore {
  const store = createStore<AgentConfigData>(() => ({
    config: null,
    loading: true,
    error: null,
    reloadError: null,
  }));
  const set = (change: Partial<AgentConfigData>) => setIfChanged(store, change);
  let sequence = 0;
  let loaded = false;

  const read = () => {
    const ticket = ++sequence;
    call('get_agent_config', { accountId }).then(
      (config) => {
        if (ticket !== sequence) return;
        loaded = true;
        set({ config, error: null, reloadError: null, loading: false });
      },
      (reason: unknown) => {
        if (ticket !== sequence) return;
        if (loaded) set({ reloadError: messageOf(reason), loading: false });
        else set({ error: messageOf(reason), loading: false });
      },
    );
  };

  const actions: AgentConfigActions = {
    saveConfig: async (draft) => {
      const ticket = ++sequence;
      const saved = await call('save_agent_config', {
        accountId,
        draft: normaliseAgentConfigDraft(draft),
      });
      if (ticket === sequence) {
        loaded = true;
        set({ config: saved, error: null, reloadError: null, loading: false });
      }
      return saved;
    },
    clearConfig: async () => {
      const ticket = ++sequence;
      await call('delete_agent_config', { accountId });
      if (ticket !== sequence) return;
      set({ config: null, error: null, reloadError: null });
    },
  };

  return {
    getState: store.getState,
    subscribe: store.subscribe,
    actions,
    start: () => {
      read();
      const detach = attachAgentConfig(accountId, read);
      return () => {
        detach();
        // A request still out must not land after the view is gone.
        ++sequence;
      };
    },
  };
}
