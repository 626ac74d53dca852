// What a completed tool call changed in Gmail, as the mailbox applies it: the list drops or marks
// the thread without waiting for the next poll.
import { agentTool, type ToolMailboxMutation } from '../../shell/agentTools';

export type MailboxMutationKind = ToolMailboxMutation;

export interface MailboxMutation {
  kind: MailboxMutationKind;
  threadId: string;
}

// What a finished tool call did to the mailbox, or null when it changed nothing the list shows.
export function mailboxMutationForTool(
  toolName: string,
  args: unknown,
  success: boolean,
): MailboxMutation | null {
  if (!success || typeof args !== 'object' || args === null) return null;
  const threadId = (args as { threadId?: unknown }).threadId;
  if (typeof threadId !== 'string' || threadId === '') return null;
  const kind = agentTool(toolName)?.mutation;
  return kind ? { kind, threadId } : null;
}
