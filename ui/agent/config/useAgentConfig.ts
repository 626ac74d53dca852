// One account's stored agent configuration, loaded on mount and read again whenever the agent's
// records change; saved from the setup wizard.
import { useCallback, useEffect, useRef, useState } from 'react';
import { messageOf } from '../../shell/bridge';
import { call, type AgentConfig, type AgentConfigDraft } from '../../shell/commands';
import { AGENT_DATA_CHANGED_EVENT } from '../agentData';

export interface AgentConfigState {
  config: AgentConfig | null;
  loading: boolean;
  error: string | null;
  // A failed later read; `config` is still the last one read.
  reloadError: string | null;
  configured: boolean;
  saveConfig(draft: AgentConfigDraft): Promise<AgentConfig>;
  clearConfig(): Promise<void>;
}

export function useAgentConfig(accountId: string): AgentConfigState {
  const [config, setConfig] = useState<AgentConfig | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [reloadError, setReloadError] = useState<string | null>(null);
  const sequence = useRef(0);
  const loaded = useRef(false);

  const read = useCallback((account: string) => {
    const ticket = ++sequence.current;
    call('get_agent_config', { accountId: account }).then(
      (answer) => {
        if (ticket !== sequence.current) return;
        loaded.current = true;
        setConfig(answer);
        setError(null);
        setReloadError(null);
        setLoading(false);
      },
      (reason: unknown) => {
        if (ticket !== sequence.current) return;
        if (loaded.current) setReloadError(messageOf(reason));
        else setError(messageOf(reason));
        setLoading(false);
      },
    );
  }, []);

  useEffect(() => {
    loaded.current = false;
    setLoading(true);
    read(accountId);
    const reread = () => read(accountId);
    window.addEventListener(AGENT_DATA_CHANGED_EVENT, reread);
    return () => {
      sequence.current += 1;
      window.removeEventListener(AGENT_DATA_CHANGED_EVENT, reread);
    };
  }, [accountId, read]);

  const saveConfig = useCallback(
    async (draft: AgentConfigDraft) => {
      const ticket = ++sequence.current;
      const saved = await call('save_agent_config', { accountId, draft });
      if (ticket === sequence.current) setConfig(saved);
      return saved;
    },
    [accountId],
  );

  const clearConfig = useCallback(async () => {
    await call('delete_agent_config', { accountId });
    setConfig(null);
  }, [accountId]);

  return {
    config,
    loading,
    error,
    reloadError,
    configured: config !== null && config.enabled,
    saveConfig,
    clearConfig,
  };
}
