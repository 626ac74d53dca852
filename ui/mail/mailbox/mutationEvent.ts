// The in-page event through which the agent views tell the mailbox what a completed tool call
// changed in Gmail, so the list drops or marks the thread without waiting for the next poll.
import { agentTool, type ToolMailboxMutation } from '../../shell/agentTools';

export const MAILBOX_MUTATION_EVENT = 'agent-mailbox-mutation';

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

// Synchronous: every listener has run when this returns.
export function dispatchMailboxMutation(mutation: MailboxMutation): void {
  window.dispatchEvent(
    new CustomEvent<MailboxMutation>(MAILBOX_MUTATION_EVENT, { detail: mutation }),
  );
}

export function onMailboxMutation(handler: (mutation: MailboxMutation) => void): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<MailboxMutation>).detail);
  window.addEventListener(MAILBOX_MUTATION_EVENT, listener);
  return () => window.removeEventListener(MAILBOX_MUTATION_EVENT, listener);
}
