// The wizard's "Schedule" step: how often the agent checks the inbox, and which provider (and,
// for Ollama, which local model) it thinks with.
import { Cpu, Sparkles } from 'lucide-react';
import { useEffect } from 'react';
import type { OllamaModelSummary } from '../../shell/commands';
import { buttonStyles } from '../styles';
import { checkFrequencyOptions, providerOptions, type AgentConfigDraft } from './agentConfig';
import { ollamaModelDetail, ollamaModelLabel } from './ollamaModelText';
import { RadioGroup } from './OptionRows';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from './Select';
import { useOllamaModels, type OllamaModelsState } from './useOllamaModels';

type ScheduleFields = Pick<AgentConfigDraft, 'checkFrequency' | 'providerId' | 'ollamaModel'>;

const providerIcons = { codex: <Sparkles size={16} />, ollama: <Cpu size={16} /> };

function pickerStatus({ loading, error, models }: OllamaModelsState): string {
  if (loading) return 'Looking for local Ollama models...';
  if (error !== null) return 'Ollama is not reachable.';
  if (models.length === 0) return 'No local models found.';
  return 'Local model';
}

function OllamaModelPicker({
  state,
  chosen,
  onChoose,
}: {
  state: OllamaModelsState;
  chosen: string | null;
  onChoose: (name: string) => void;
}) {
  const { models, error, reload } = state;
  const shown: OllamaModelSummary | undefined =
    models.find((model) => model.name === chosen) ?? models[0];
  const detail = shown ? ollamaModelDetail(shown) : '';
  return (
    <div className="model-picker">
      <div className="model-picker-status">
        <span>{pickerStatus(state)}</span>
        <button type="button" style={buttonStyles.quiet} onClick={reload}>
          Refresh
        </button>
      </div>
      {error !== null && (
        <p className="model-picker-hint">Start Ollama locally, then refresh the model list.</p>
      )}
      {shown && (
        <>
          <Select value={shown.name} onValueChange={onChoose}>
            <SelectTrigger aria-label="Local Ollama model">
              <SelectValue placeholder="Select a local model" />
            </SelectTrigger>
            <SelectContent>
              {models.map((model) => (
                <SelectItem key={model.name} value={model.name}>
                  {ollamaModelLabel(model.name)}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
          <p className="model-picker-name">{detail ? `${shown.name} · ${detail}` : shown.name}</p>
        </>
      )}
    </div>
  );
}

export function ScheduleStep({
  draft,
  onChange,
}: {
  draft: ScheduleFields;
  onChange: (fields: Partial<ScheduleFields>) => void;
}) {
  const local = draft.providerId === 'ollama';
  const models = useOllamaModels(local);
  const firstModel = models.models[0]?.name ?? null;

  // A local provider without a model takes the first one the server offers once it is known.
  useEffect(() => {
    if (local && draft.ollamaModel === null && firstModel !== null) {
      onChange({ ollamaModel: firstModel });
    }
  }, [local, draft.ollamaModel, firstModel, onChange]);

  return (
    <>
      <section aria-label="Check frequency" className="wizard-section">
        <h2 className="wizard-section-title">Check frequency</h2>
        <RadioGroup
          label="Check frequency"
          columns={2}
          options={checkFrequencyOptions}
          chosen={draft.checkFrequency}
          onChoose={(checkFrequency) => onChange({ checkFrequency })}
        />
      </section>
      <section aria-label="Inference" className="wizard-section">
        <h2 className="wizard-section-title">Inference</h2>
        <RadioGroup
          label="Inference"
          options={providerOptions.map((option) => ({ ...option, icon: providerIcons[option.id] }))}
          chosen={draft.providerId}
          onChoose={(providerId) =>
            onChange(
              providerId === 'ollama'
                ? { providerId, ollamaModel: draft.ollamaModel ?? firstModel }
                : { providerId },
            )
          }
        />
        {local && (
          <OllamaModelPicker
            state={models}
            chosen={draft.ollamaModel}
            onChoose={(name) => onChange({ ollamaModel: name })}
          />
        )}
      </section>
    </>
  );
}
