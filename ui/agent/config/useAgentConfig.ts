// One account's agent configuration for a React view: the store of `agentConfigStore.ts`, started
// on mount and read through useSyncExternalStore. A fresh store serves each account.
import { useEffect, useMemo, useSyncExternalStore } from 'react';
import type { AgentConfig, AgentConfigDraft } from './agentConfig';
import { createAgentConfigStore, isConfigured, type AgentConfigStore } from './agentConfigStore';

export interface AgentConfigState {
  config: AgentConfig | null;
  loading: boolean;
  // The failed first load of this account: there is no configuration to show.
  error: string | null;
  // A failed later read; `config` is still the last one read.
  reloadError: string | null;
  configured: boolean;
  saveConfig(draft: AgentConfigDraft): Promise<AgentConfig>;
  clearConfig(): Promise<void>;
}

export function useAgentConfigStore(accountId: string): AgentConfigStore {
  const store = useMemo(() => createAgentConfigStore(accountId), [accountId]);
  useEffect(() => store.start(), [store]);
  return store;
}

export function useAgentConfigState(store: AgentConfigStore): AgentConfigState {
  const state = useSyncExternalStore(store.subscribe, store.getState);
  return useMemo(
    () => ({ ...state, configured: isConfigured(state), ...store.actions }),
    [state, store],
  );
}

export function useAgentConfig(accountId: string): AgentConfigState {
  return useAgentConfigState(useAgentConfigStore(accountId));
}
