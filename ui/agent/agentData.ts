// The in-page bus through which the agent views tell each other that the agent's records changed,
// so the agent home and the configuration reload without polling; and the label names they show.
export {
  buildLabelFormatter,
  defaultLabelFormatter,
  labelIdPattern,
  LabelNamesProvider,
  systemLabelNames,
  useLabelNames,
  type LabelFormatter,
} from '../mail/labelNames';

export type AgentDataMutationKind = 'activityChanged' | 'actionItemsChanged' | 'rulesChanged';

export interface AgentDataMutation {
  kind: AgentDataMutationKind;
  chatId?: string;
}

export const AGENT_DATA_MUTATION_EVENT = 'agent-data-mutation';
export const AGENT_DATA_CHANGED_EVENT = 'agent-data-changed';

// Synchronous: every subscriber has run when this returns. `agent-data-changed` follows for the
// views that reload whatever the kind.
export function emitAgentDataMutation(mutation: AgentDataMutation): void {
  window.dispatchEvent(
    new CustomEvent<AgentDataMutation>(AGENT_DATA_MUTATION_EVENT, { detail: mutation }),
  );
  window.dispatchEvent(new CustomEvent(AGENT_DATA_CHANGED_EVENT));
}

export function onAgentDataMutation(handler: (mutation: AgentDataMutation) => void): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<AgentDataMutation>).detail);
  window.addEventListener(AGENT_DATA_MUTATION_EVENT, listener);
  return () => window.removeEventListener(AGENT_DATA_MUTATION_EVENT, listener);
}
