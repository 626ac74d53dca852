// What one store of an account tells the others, as plain calls: a finished tool call changed the
// mailbox, the agent's records changed. Each store attaches its end for the account while it serves
// it; a flow reaches every end attached at the time before it returns.
import { isTestHooks } from '../shell/bridge';
import { agentTool } from '../shell/agentTools';
import { mailboxMutationForTool, type MailboxMutation } from '../mail/mailbox/toolMutation';

export type AgentRecordsKind = 'activityChanged' | 'actionItemsChanged' | 'rulesChanged';

export interface AgentRecordsChange {
  kind: AgentRecordsKind;
  chatId?: string;
}

export interface FinishedToolCall {
  tool: string;
  arguments: unknown;
  success: boolean;
  chatId: string;
}

interface AccountEnds {
  // The mailbox: drops or marks the thread without waiting for the next poll.
  mailboxes: Set<{ end: (mutation: MailboxMutation) => void }>;
  // The agent home: reloads the lists the change touches.
  homes: Set<{ end: (change: AgentRecordsChange) => void }>;
  // The configuration: read again, whatever changed.
  configs: Set<{ end: () => void }>;
}

const accounts = new Map<string, AccountEnds>();

// Each attachment is its own entry, so a function attached twice is detached once per attachment.
function attach<E>(accountId: string, slot: (ends: AccountEnds) => Set<{ end: E }>, end: E) {
  let ends = accounts.get(accountId);
  if (ends === undefined) {
    ends = { mailboxes: new Set(), homes: new Set(), configs: new Set() };
    accounts.set(accountId, ends);
  }
  const entries = slot(ends);
  const entry = { end };
  entries.add(entry);
  return () => {
    entries.delete(entry);
    // An account none of whose stores serve it any more keeps no entry.
    if (accounts.get(accountId) === ends && isEmpty(ends)) accounts.delete(accountId);
  };
}

const isEmpty = (ends: AccountEnds) =>
  ends.mailboxes.size === 0 && ends.homes.size === 0 && ends.configs.size === 0;

const endsIn = <E>(entries: Set<{ end: E }> | undefined): E[] =>
  [...(entries ?? [])].map((entry) => entry.end);

export const attachMailbox = (accountId: string, apply: (mutation: MailboxMutation) => void) =>
  attach(accountId, (ends) => ends.mailboxes, apply);
export const attachAgentHome = (accountId: string, reload: (change: AgentRecordsChange) => void) =>
  attach(accountId, (ends) => ends.homes, reload);
export const attachAgentConfig = (accountId: string, reread: () => void) =>
  attach(accountId, (ends) => ends.configs, reread);

// Ends are copied before the calls, so one that attaches or detaches meanwhile changes only the
// next flow.
export function agentRecordsChanged(accountId: string, change: AgentRecordsChange): void {
  const ends = accounts.get(accountId);
  for (const reload of endsIn(ends?.homes)) reload(change);
  for (const reread of endsIn(ends?.configs)) reread();
}

// The mailbox learns first, so the thread the agent archived leaves the list at once; the activity
// always changed, the tool's own records only when it succeeded.
export function toolCallFinished(accountId: string, call: FinishedToolCall): void {
  const mutation = mailboxMutationForTool(call.tool, call.arguments, call.success);
  if (mutation) for (const apply of endsIn(accounts.get(accountId)?.mailboxes)) apply(mutation);
  agentRecordsChanged(accountId, { kind: 'activityChanged', chatId: call.chatId });
  if (!call.success) return;
  const records = agentTool(call.tool)?.records;
  if (records) agentRecordsChanged(accountId, { kind: records, chatId: call.chatId });
}

declare global {
  interface Window {
    __tallowmereFlows?: {
      attachMailbox: typeof attachMailbox;
      agentRecordsChanged: typeof agentRecordsChanged;
    };
  }
}

// Real-window tests watch the mailbox's flow and tell the views of records they changed.
if (isTestHooks()) window.__tallowmereFlows = { attachMailbox, agentRecordsChanged };
