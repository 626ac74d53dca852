// What the core sends as `agent-runtime-event` while a turn runs, one payload per event.
import type { ToolCallDisplay } from './chatMessages';

export const AGENT_RUNTIME_EVENT = 'agent-runtime-event';

export type AgentRuntimeEvent =
  | { type: 'turnStarted'; chatId: string }
  | { type: 'textDelta' | 'thinkingDelta'; chatId: string; text: string }
  | {
      type: 'toolStarted';
      chatId: string;
      tool: string;
      arguments: unknown;
      display: ToolCallDisplay | null;
    }
  | {
      type: 'toolApprovalRequested';
      chatId: string;
      requestId: string;
      messageId: string;
      tool: string;
      arguments: unknown;
      display: ToolCallDisplay | null;
    }
  | {
      type: 'toolCompleted';
      chatId: string;
      tool: string;
      arguments: unknown;
      success: boolean;
      output: string | null;
      display: ToolCallDisplay | null;
    }
  | { type: 'turnCompleted'; chatId: string }
  | { type: 'turnFailed'; chatId: string; error: string };

export function argumentsObject(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}
