// What the core sends as `agent-runtime-event` while a turn runs, one payload per event.
import type { BridgeEvents } from '../../shell/bridge.generated';
import type { ToolCallDisplay } from './chatMessages';

export const AGENT_RUNTIME_EVENT = 'agent-runtime-event';

// The core's payloads (generated from its description); a call's `display` is the card the chat
// draws, read as ToolCallDisplay.
export type AgentRuntimeEvent =
  Exclude<CorePayload, { display: unknown }> | WithCard<Extract<CorePayload, { display: unknown }>>;

type CorePayload = BridgeEvents[typeof AGENT_RUNTIME_EVENT];

// Each variant of `Event` with its card read as the page's ToolCallDisplay.
type WithCard<Event> = Event extends unknown
  ? Omit<Event, 'display'> & { display: ToolCallDisplay | null }
  : never;

export function argumentsObject(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}
