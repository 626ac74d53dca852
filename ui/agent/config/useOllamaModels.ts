// The models the local Ollama server offers, listed while `enabled` (the wizard's Ollama choice)
// and again on reload; only the latest request's answer applies.
import { useCallback, useEffect, useRef, useState } from 'react';
import { call, type OllamaModelSummary } from '../../shell/commands';

export interface OllamaModelsState {
  models: OllamaModelSummary[];
  loading: boolean;
  error: string | null;
  reload(): void;
}

// The core rejects with its own text, which names the address it tried; the picker shows its own
// sentence for every failure, so the page keeps only this one.
const unreachable = 'Could not connect to Ollama.';

export function useOllamaModels(enabled = true): OllamaModelsState {
  const [models, setModels] = useState<OllamaModelSummary[]>([]);
  const [loading, setLoading] = useState(enabled);
  const [error, setError] = useState<string | null>(null);
  const sequence = useRef(0);

  const load = useCallback(() => {
    const ticket = ++sequence.current;
    setLoading(true);
    setError(null);
    call('list_ollama_models').then(
      (answer) => {
        if (ticket !== sequence.current) return;
        setModels(answer);
        setLoading(false);
      },
      (reason: unknown) => {
        if (ticket !== sequence.current) return;
        setModels([]);
        setError(reason instanceof Error ? reason.message : unreachable);
        setLoading(false);
      },
    );
  }, []);

  useEffect(() => {
    if (!enabled) {
      ++sequence.current;
      setLoading(false);
      return;
    }
    load();
    return () => void ++sequence.current;
  }, [enabled, load]);

  return { models, loading, error, reload: load };
}
