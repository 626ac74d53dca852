// Generated from the core's description of the bridge (tests/unit/app/bridge_description_main.cpp)
// by ui/scripts/generateBridge.mjs: do not edit. After a change to a command, an event, a reply
// record or an enumeration of the core, build the test build's `bridge_generated` target, or run
//   node ui/scripts/generateBridge.mjs <test build>/tests/unit/app/bridge_description

// The enumerations that cross the bridge: their names in the core's order.
export const messageRoleNames = ['user', 'assistant', 'system', 'tool'] as const;
export type MessageRole = (typeof messageRoleNames)[number];

export const activityKindNames = [
  'agent_run',
  'chat_message',
  'permission_check',
  'tool_call',
  'gmail_action',
  'gmail_read',
  'error',
] as const;
export type ActivityKind = (typeof activityKindNames)[number];

export const activityStatusNames = [
  'queued',
  'running',
  'succeeded',
  'failed',
  'blocked',
  'cancelled',
] as const;
export type ActivityStatus = (typeof activityStatusNames)[number];

export const toolCardKindNames = [
  'list_rules',
  'rule_change',
  'list_unsubscribes',
  'create_unsubscribe',
  'search_threads',
  'read_thread',
  'change_thread',
  'label_thread',
  'draft',
  'action_item',
  'thread_only',
] as const;
export type ToolCardKind = (typeof toolCardKindNames)[number];

export const toolCardRowKeyNames = [
  'rules',
  'rule',
  'replaces',
  'rule_id',
  'proposal',
  'reason',
  'suggestions',
  'sender',
  'domain',
  'action',
  'suggestion',
  'query',
  'results',
  'subject',
  'from',
  'snippet',
  'thread',
  'labels',
  'to',
  'cc',
  'bcc',
  'body',
  'item',
  'kind',
] as const;
export type ToolCardRowKey = (typeof toolCardRowKeyNames)[number];

export const accessScopeNames = ['inbox', 'selected_labels', 'all_mail'] as const;
export type AccessScope = (typeof accessScopeNames)[number];

export const capabilityNames = [
  'read',
  'draft',
  'archive',
  'mark_read',
  'label',
  'unsubscribe',
  'trash',
] as const;
export type Capability = (typeof capabilityNames)[number];

export const checkFrequencyNames = ['manual', '15m', '30m', '60m', 'daily'] as const;
export type CheckFrequency = (typeof checkFrequencyNames)[number];

export const providerIdNames = ['codex', 'ollama'] as const;
export type ProviderId = (typeof providerIdNames)[number];

export const actionItemKindNames = ['review', 'approval', 'decision', 'follow_up'] as const;
export type ActionItemKind = (typeof actionItemKindNames)[number];

export const actionItemStatusNames = ['open', 'resolved', 'dismissed'] as const;
export type ActionItemStatus = (typeof actionItemStatusNames)[number];

export const unsubscribeSuggestionStatusNames = ['pending', 'completed', 'rejected'] as const;
export type UnsubscribeSuggestionStatus = (typeof unsubscribeSuggestionStatusNames)[number];

export const unsubscribeActionNames = ['one_click_post', 'open_url'] as const;
export type UnsubscribeAction = (typeof unsubscribeActionNames)[number];

export const ruleOperationNames = ['create', 'update', 'disable'] as const;
export type RuleOperation = (typeof ruleOperationNames)[number];

export const toolCallStatusNames = [
  'approval_required',
  'approved',
  'denied',
  'cancelled',
  'succeeded',
  'failed',
] as const;
export type ToolCallStatus = (typeof toolCallStatusNames)[number];

// What a rejection of the core may say it means, beside its message.
export const errorKindNames = [
  'signed_out',
  'grant_revoked',
  'keyring_unavailable',
  'renewal_failing',
] as const;
export type ErrorKind = (typeof errorKindNames)[number];

// The records of replies and event payloads, keys in the order the core writes them.
export interface AccountEntry {
  id: string;
  provider: string;
  email: string;
  name: string;
  picture: string;
}

export interface AgentChat {
  id: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  lastMessageAt: string | null;
  archivedAt: string | null;
}

export interface AgentMessage {
  id: string;
  chatId: string;
  role: MessageRole;
  content: string;
  parts: unknown;
  createdAt: string;
}

export interface AgentActivity {
  id: string;
  chatId: string | null;
  messageId: string | null;
  kind: ActivityKind;
  status: ActivityStatus;
  summary: string;
  metadata: AgentActivityDetails | null;
  createdAt: string;
  completedAt: string | null;
}

export interface AgentActivityDetails {
  tool: string | null;
  callId: string | null;
  threadId: string | null;
  source: string | null;
  display: ToolCard | null;
  outputPreview: string | null;
  error: string | null;
  reason: string | null;
  capability: string | null;
  provider: string | null;
  assistantMessageId: string | null;
}

export interface ToolCard {
  actionUrl: string | null;
  domain: string | null;
  kind: ToolCardKind;
  primary: string | null;
  primaryIsPlaceholder: boolean;
  rows: ToolCardRow[];
  secondary: string | null;
  sender: string | null;
  senderEmail: string | null;
  subject: string | null;
  threadId: string | null;
  unsubscribeAction: string | null;
  unsubscribeId: string | null;
  unsubscribeUrl: string | null;
}

export interface ToolCardRow {
  key: ToolCardRowKey;
  label: string;
  value: string;
}

export interface AgentConfig {
  version: number;
  accountId: string;
  enabled: boolean;
  accessScope: AccessScope;
  includedLabelIds: string[];
  excludedLabelIds: string[];
  capabilities: Capability[];
  checkFrequency: CheckFrequency;
  providerId: ProviderId;
  ollamaModel: string | null;
  allowAgentRuleManagement: boolean;
  rules: AgentRule[];
  createdAt: string;
  updatedAt: string;
}

export interface AgentRule {
  id: string;
  text: string;
}

export interface AgentActionItem {
  id: string;
  source: string;
  sourceId: string;
  kind: ActionItemKind;
  status: ActionItemStatus;
  priority: number;
  title: string;
  subtitle: string | null;
  metadata: AgentActionItemDetails | null;
  createdAt: string;
  updatedAt: string;
  resolvedAt: string | null;
}

export interface AgentActionItemDetails {
  sender: string;
  senderEmail: string;
  snippet: string;
  source: string;
  threadId: string;
}

export interface AgentUnsubscribeSuggestion {
  id: string;
  status: UnsubscribeSuggestionStatus;
  senderName: string | null;
  senderEmail: string;
  domain: string | null;
  unsubscribeUrl: string | null;
  action: UnsubscribeAction;
  reason: string | null;
  sourceThreadId: string | null;
  createdAt: string;
  updatedAt: string;
  resolvedAt: string | null;
}

export interface AgentToolDefinition {
  name: string;
  title: string;
  description: string;
  capability: Capability;
  inputSchema: unknown;
  destructive: boolean;
}

export interface StoredReminder {
  account_id: string;
  thread_id: string;
  wake_at_ms: number;
  subject: string;
}

export interface RemoteImage {
  mimeType: string;
  src: string;
  bytes: number;
  decodedBytes: number;
  failure?: string;
  placeholder?: string;
}

export interface OllamaModelSummary {
  name: string;
  model: string;
  family: string | null;
  parameterSize: string | null;
}

export interface RunAgentTurnResult {
  chatId: string;
  userMessage: AgentMessage;
  assistantMessage: AgentMessage;
}

export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
}

export interface TurnStartedEvent {
  type: 'turnStarted';
  chatId: string;
}

export interface TextDeltaEvent {
  type: 'textDelta';
  chatId: string;
  text: string;
}

export interface ThinkingDeltaEvent {
  type: 'thinkingDelta';
  chatId: string;
  text: string;
}

export interface ToolStartedEvent {
  type: 'toolStarted';
  chatId: string;
  tool: string;
  arguments: unknown;
  display: ToolCard;
}

export interface ToolApprovalRequestedEvent {
  type: 'toolApprovalRequested';
  chatId: string;
  requestId: string;
  messageId: string;
  tool: string;
  arguments: unknown;
  display: ToolCard;
}

export interface ToolCompletedEvent {
  type: 'toolCompleted';
  chatId: string;
  tool: string;
  arguments: unknown;
  success: boolean;
  output: string;
  display: ToolCard;
}

export interface TurnCompletedEvent {
  type: 'turnCompleted';
  chatId: string;
}

export interface TurnFailedEvent {
  type: 'turnFailed';
  chatId: string;
  error: string;
}

export interface DownloadFailed {
  error: string;
  url: string;
}

export interface DownloadSaved {
  path: string;
  url: string;
}

export interface ReminderFired {
  accountId: string;
  threadId: string;
}

export interface RemindersUnreadable {
  count: number;
}

export interface AgentConfigDraft {
  accessScope: AccessScope;
  includedLabelIds: string[];
  excludedLabelIds: string[];
  capabilities: Capability[];
  checkFrequency: CheckFrequency;
  providerId: ProviderId;
  ollamaModel: string | null;
  allowAgentRuleManagement: boolean;
  rules: AgentRule[];
}

export interface Command<Args, Reply> {
  args: Args;
  reply: Reply;
}

export type NoArgs = Record<string, never>;

// The core's command table, in its order.
export interface CoreCommands {
  get_client_id: Command<NoArgs, string>;
  check_storage_space: Command<{ bytes: number }, null>;
  list_accounts: Command<NoArgs, AccountEntry[]>;
  get_active_account: Command<NoArgs, AccountEntry | null>;
  switch_account: Command<{ accountId: string }, null>;
  logout: Command<{ accountId: string }, null>;
  is_authenticated: Command<NoArgs, boolean>;
  start_auth_flow: Command<{ codeVerifier: string; codeChallenge: string }, null>;
  exchange_code: Command<{ code: string; codeVerifier: string; redirectUri: string }, AccountEntry>;
  get_access_token: Command<{ accountId: string; refusedToken?: string | null }, string>;
  list_chat: Command<{ accountId: string }, AgentChat[]>;
  create_chat_record: Command<{ accountId: string; title?: string | null }, AgentChat>;
  rename_chat: Command<{ accountId: string; chatId: string; title: string }, AgentChat>;
  delete_chat: Command<{ accountId: string; chatId: string }, null>;
  list_message: Command<{ accountId: string; chatId: string }, AgentMessage[]>;
  add_message: Command<
    {
      accountId: string;
      chatId?: string | null;
      role: 'user' | 'assistant' | 'system' | 'tool';
      content: string;
    },
    AgentMessage
  >;
  add_message_parts: Command<
    {
      accountId: string;
      chatId?: string | null;
      role: 'user' | 'assistant' | 'system' | 'tool';
      parts: unknown;
      titleContent?: string | null;
    },
    AgentMessage
  >;
  list_agent_activity: Command<{ accountId: string; chatId?: string | null }, AgentActivity[]>;
  get_agent_config: Command<{ accountId: string }, AgentConfig | null>;
  save_agent_config: Command<{ accountId: string; draft: Record<string, unknown> }, AgentConfig>;
  delete_agent_config: Command<{ accountId: string }, null>;
  list_agent_action_item: Command<{ accountId: string }, AgentActionItem[]>;
  resolve_agent_action_item: Command<{ accountId: string; id: string }, null>;
  dismiss_agent_action_item: Command<{ accountId: string; id: string }, null>;
  list_agent_unsubscribe: Command<
    { accountId: string; status?: string | null },
    AgentUnsubscribeSuggestion[]
  >;
  approve_agent_unsubscribe: Command<
    { accountId: string; id: string; unsubscribeUrl?: string | null; action?: string | null },
    null
  >;
  reject_agent_unsubscribe: Command<{ accountId: string; id: string }, null>;
  list_agent_runtime_tools: Command<{ accountId: string }, AgentToolDefinition[]>;
  respond_agent_tool_approval: Command<
    { requestId: string; approved: boolean; arguments?: unknown | null },
    null
  >;
  set_reminder: Command<
    { accountId: string; threadId: string; wakeAtMs: number; subject: string },
    null
  >;
  list_reminders: Command<NoArgs, StoredReminder[]>;
  remove_reminder: Command<{ threadId: string }, null>;
  start_reminder_checker: Command<NoArgs, null>;
  fetch_remote_image: Command<{ url: string }, RemoteImage>;
  perform_unsubscribe_action: Command<{ unsubscribeUrl: string; action: string }, null>;
  list_ollama_models: Command<NoArgs, OllamaModelSummary[]>;
  run_agent_turn: Command<
    {
      accountId: string;
      chatId?: string | null;
      content: string;
      approvalMode?: 'auto' | 'approve' | null;
    },
    RunAgentTurnResult
  >;
  cancel_agent_turn: Command<{ accountId: string; chatId: string }, null>;
}

// The commands of test-hook builds only.
export interface TestHookCommands {
  test_echo: Command<{ tag: unknown }, unknown>;
  test_emit_events: Command<{ event: string; count: number }, null>;
  test_delayed_echo: Command<{ delayMs: number; tag: unknown }, unknown>;
  execute_agent_runtime_tool: Command<
    {
      accountId: string;
      chatId: string;
      userMessageId: string;
      approvalMode: 'auto' | 'approve';
      toolName: string;
      arguments: unknown;
    },
    unknown
  >;
  test_seed_unsubscribe_suggestion: Command<{ accountId: string; arguments: unknown }, unknown>;
}

// The shell's own commands, from its plugin table.
export interface ShellCommands {
  'plugin:event|listen': Command<{ event: string; handler: number }, number>;
  'plugin:event|unlisten': Command<{ event: string; eventId: number }, null>;
  'plugin:app|version': Command<NoArgs, string>;
  'plugin:app|name': Command<NoArgs, string>;
  'plugin:app|identifier': Command<NoArgs, string>;
  'plugin:app|shell_version': Command<NoArgs, string>;
  'plugin:app|bundle_type': Command<NoArgs, null>;
  'plugin:opener|open_url': Command<{ url: string; with?: string | null }, null>;
  'plugin:opener|reveal_item_in_dir': Command<{ path: string }, null>;
  'plugin:path|resolve_directory': Command<{ directory: number }, string>;
  'plugin:process|restart': Command<NoArgs, null>;
  'plugin:updater|check': Command<NoArgs, UpdateMetadata | null>;
  'plugin:updater|install': Command<{ rid: number }, null>;
  'plugin:updater|download': Command<{ rid: number; onEvent: string }, null>;
  'plugin:updater|download_and_install': Command<{ rid: number; onEvent: string }, null>;
  'plugin:resources|close': Command<{ rid: number }, null>;
}

// Every event the core emits, with its payload.
export interface BridgeEvents {
  'agent-runtime-event':
    | TurnStartedEvent
    | TextDeltaEvent
    | ThinkingDeltaEvent
    | ToolStartedEvent
    | ToolApprovalRequestedEvent
    | ToolCompletedEvent
    | TurnCompletedEvent
    | TurnFailedEvent;
  'auth-complete': AccountEntry | null;
  'download-failed': DownloadFailed;
  'download-saved': DownloadSaved;
  'reminder-fired': ReminderFired;
  'reminders-unreadable': RemindersUnreadable;
}
