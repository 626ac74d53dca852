// What the core sends as `agent-runtime-event` while a turn runs, one payload per event.
import type { BridgeEvents } from '../../shell/bridge.generated';

export const AGENT_RUNTIME_EVENT = 'agent-runtime-event';

// The core's payloads, generated from its description; a call's `display` is its card.
export type AgentRuntimeEvent = BridgeEvents[typeof AGENT_RUNTIME_EVENT];

export function argumentsObject(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}
