// What the core sends as `agent-runtime-event` while a turn runs, one payload per event.
import type { BridgeEvents, ToolCompletedEvent } from '../../shell/bridge.generated';
import type { ToolCallDisplay } from './chatMessages';

export const AGENT_RUNTIME_EVENT = 'agent-runtime-event';

// The core's payloads (generated from its description); a completed call's `display` is the card
// the chat draws, read as ToolCallDisplay.
export type AgentRuntimeEvent =
  | Exclude<BridgeEvents[typeof AGENT_RUNTIME_EVENT], ToolCompletedEvent>
  | (Omit<ToolCompletedEvent, 'display'> & { display: ToolCallDisplay | null });

export function argumentsObject(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}
