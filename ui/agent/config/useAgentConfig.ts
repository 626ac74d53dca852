// One account's stored agent configuration: loaded on mount and on each account change, read again
// whenever the agent's records change, and saved from the setup wizard.
//
// Load, re-read and save share one sequence: an answer applies only while no later request has
// started, so a slow re-read cannot overwrite what a save just stored, and a previous account's
// answer never lands. A failed re-read keeps the configuration it had (a null there would make the
// wizard fall back on the defaults and the next Save store them) and reports itself apart.
import { useCallback, useEffect, useRef, useState } from 'react';
import { messageOf } from '../../shell/bridge';
import { call } from '../../shell/commands';
import { AGENT_DATA_CHANGED_EVENT } from '../agentData';
import { normaliseAgentConfigDraft, type AgentConfig, type AgentConfigDraft } from './agentConfig';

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

export function useAgentConfig(accountId: string): AgentConfigState {
  const [config, setConfig] = useState<AgentConfig | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [reloadError, setReloadError] = useState<string | null>(null);
  const sequence = useRef(0);
  const loaded = useRef(false);
  const accountRef = useRef(accountId);
  accountRef.current = accountId;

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
    setConfig(null);
    setError(null);
    setReloadError(null);
    setLoading(true);
    read(accountId);
    // A request still out for this account must not land after it is gone.
    return () => void ++sequence.current;
  }, [accountId, read]);

  useEffect(() => {
    const reread = () => read(accountRef.current);
    window.addEventListener(AGENT_DATA_CHANGED_EVENT, reread);
    return () => window.removeEventListener(AGENT_DATA_CHANGED_EVENT, reread);
  }, [read]);

  const saveConfig = useCallback(async (draft: AgentConfigDraft) => {
    const ticket = ++sequence.current;
    const saved = await call('save_agent_config', {
      accountId: accountRef.current,
      draft: normaliseAgentConfigDraft(draft),
    });
    if (ticket === sequence.current) {
      loaded.current = true;
      setConfig(saved);
      setError(null);
      setReloadError(null);
      setLoading(false);
    }
    return saved;
  }, []);

  const clearConfig = useCallback(async () => {
    const ticket = ++sequence.current;
    await call('delete_agent_config', { accountId: accountRef.current });
    if (ticket !== sequence.current) return;
    setConfig(null);
    setError(null);
    setReloadError(null);
  }, []);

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
