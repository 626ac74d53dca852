// Every command the page may send the core, with the arguments it takes and what it answers: the
// one place the page spells a command name. Call sites go through `call`, so a misspelt name or a
// missing argument fails the type check instead of reaching the core.
//
// `CoreCommands` holds exactly the names of the core's command table (test/commandNames.check.mjs
// compares the two); `ShellCommands` those of the shell's own plugin commands the page calls, each
// with the arguments of its row in the core's plugin table (the same check compares them).
import { invoke } from './bridge';

interface Command<Args, Reply> {
  args: Args;
  reply: Reply;
}

type NoArgs = Record<string, never>;

interface AccountArgs {
  accountId: string;
}

interface ChatArgs {
  accountId: string;
  chatId: string;
}

interface RecordArgs {
  accountId: string;
  id: string;
}

// One signed-in account as the core stores it.
export interface AccountEntry {
  id: string;
  provider: string;
  email: string;
  name: string;
  picture: string;
}

// reminders.json's form of one reminder, field names as stored.
export interface StoredReminder {
  account_id: string;
  thread_id: string;
  wake_at_ms: number;
  subject: string;
}

// A fetched image the core keeps for a while: `src` shows it in a mail's frame (the core serves
// its bytes), `bytes` is its size.
export interface RemoteImage {
  mimeType: string;
  src: string;
  bytes: number;
}

export interface AgentChat {
  id: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  lastMessageAt: string | null;
  archivedAt: string | null;
}

export type AgentMessageRole = 'user' | 'assistant' | 'system' | 'tool';

export interface AgentMessage {
  id: string;
  chatId: string;
  role: AgentMessageRole;
  content: string;
  parts: unknown;
  createdAt: string;
}

export interface AgentActivity {
  id: string;
  chatId: string | null;
  messageId: string | null;
  kind: string;
  status: string;
  summary: string;
  metadata: unknown;
  createdAt: string;
  completedAt: string | null;
}

export interface AgentActionItem {
  id: string;
  source: string;
  sourceId: string;
  kind: string;
  status: string;
  priority: number;
  title: string;
  subtitle: string | null;
  metadata: unknown;
  createdAt: string;
  updatedAt: string;
  resolvedAt: string | null;
}

export interface AgentUnsubscribeSuggestion {
  id: string;
  status: string;
  senderName: string | null;
  senderEmail: string;
  domain: string | null;
  unsubscribeUrl: string | null;
  action: string;
  reason: string | null;
  sourceThreadId: string | null;
  createdAt: string;
  updatedAt: string;
  resolvedAt: string | null;
}

// One tool the agent may offer a model, as the core's catalogue writes it.
export interface AgentToolDefinition {
  name: string;
  title: string;
  description: string;
  capability: string;
  inputSchema: unknown;
  destructive: boolean;
}

export type AgentApprovalMode = 'auto' | 'approve';

// A finished turn: its chat (new when none was given), the stored question and answer.
export interface RunAgentTurnResult {
  chatId: string;
  userMessage: AgentMessage;
  assistantMessage: AgentMessage;
}

// One model the local Ollama server offers.
export interface OllamaModelSummary {
  name: string;
  model: string;
  family: string | null;
  parameterSize: string | null;
}

export interface AgentRule {
  id: string;
  text: string;
}

// What the setup wizard edits and saves; the core reads it field by field and names the first one
// it refuses.
export interface AgentConfigDraft {
  accessScope: string;
  includedLabelIds: string[];
  excludedLabelIds: string[];
  capabilities: string[];
  checkFrequency: string;
  providerId: string;
  ollamaModel: string | null;
  allowAgentRuleManagement: boolean;
  rules: AgentRule[];
}

// The stored configuration: the draft it was saved from and what the core adds.
export interface AgentConfig extends AgentConfigDraft {
  version: number;
  accountId: string;
  enabled: boolean;
  createdAt: string;
  updatedAt: string;
}

// In the order of the core's table.
export interface CoreCommands {
  get_client_id: Command<NoArgs, string>;
  check_storage_space: Command<{ bytes: number }, null>;
  list_accounts: Command<NoArgs, AccountEntry[]>;
  get_active_account: Command<NoArgs, AccountEntry | null>;
  switch_account: Command<AccountArgs, null>;
  logout: Command<AccountArgs, null>;
  is_authenticated: Command<NoArgs, boolean>;
  start_auth_flow: Command<{ codeVerifier: string; codeChallenge: string }, null>;
  exchange_code: Command<{ code: string; codeVerifier: string; redirectUri: string }, AccountEntry>;
  get_access_token: Command<{ accountId: string; refusedToken?: string }, string>;
  list_chat: Command<AccountArgs, AgentChat[]>;
  create_chat_record: Command<{ accountId: string; title?: string | null }, AgentChat>;
  rename_chat: Command<ChatArgs & { title: string }, AgentChat>;
  delete_chat: Command<ChatArgs, null>;
  list_message: Command<ChatArgs, AgentMessage[]>;
  add_message: Command<
    { accountId: string; chatId?: string | null; role: AgentMessageRole; content: string },
    AgentMessage
  >;
  add_message_parts: Command<
    {
      accountId: string;
      chatId?: string | null;
      role: AgentMessageRole;
      parts: unknown;
      titleContent?: string | null;
    },
    AgentMessage
  >;
  list_agent_activity: Command<{ accountId: string; chatId?: string | null }, AgentActivity[]>;
  get_agent_config: Command<AccountArgs, AgentConfig | null>;
  save_agent_config: Command<{ accountId: string; draft: AgentConfigDraft }, AgentConfig>;
  delete_agent_config: Command<AccountArgs, null>;
  list_agent_action_item: Command<AccountArgs, AgentActionItem[]>;
  resolve_agent_action_item: Command<RecordArgs, null>;
  dismiss_agent_action_item: Command<RecordArgs, null>;
  list_agent_unsubscribe: Command<
    { accountId: string; status?: string | null },
    AgentUnsubscribeSuggestion[]
  >;
  approve_agent_unsubscribe: Command<
    RecordArgs & { unsubscribeUrl?: string | null; action?: string | null },
    null
  >;
  reject_agent_unsubscribe: Command<RecordArgs, null>;
  list_agent_runtime_tools: Command<AccountArgs, AgentToolDefinition[]>;
  // Without `arguments` (or with null) the call runs with the arguments it announced.
  respond_agent_tool_approval: Command<
    { requestId: string; approved: boolean; arguments?: unknown },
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
      approvalMode?: AgentApprovalMode | null;
    },
    RunAgentTurnResult
  >;
  cancel_agent_turn: Command<ChatArgs, null>;
}

// What the shell's updater reports about an available update; `rid` is its handle of it.
export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string | null;
}

export interface ShellCommands {
  'plugin:app|version': Command<NoArgs, string>;
  'plugin:event|listen': Command<{ event: string; handler: number }, number>;
  // `with` names a program to open it with; the core refuses every one.
  'plugin:opener|open_url': Command<{ url: string; with?: string }, null>;
  // Only files inside the download folder; anything else is refused.
  'plugin:opener|reveal_item_in_dir': Command<{ path: string }, null>;
  // Directory 7 is the download folder.
  'plugin:path|resolve_directory': Command<{ directory: number }, string>;
  'plugin:event|unlisten': Command<{ event: string; eventId: number }, null>;
  'plugin:process|restart': Command<NoArgs, null>;
  'plugin:resources|close': Command<{ rid: number }, null>;
  'plugin:updater|check': Command<NoArgs, UpdateMetadata | null>;
  // `onEvent` is a Channel's JSON form (`channel.toJSON()`). `download` keeps the verified package
  // under the rid for `install`; `download_and_install` does both.
  'plugin:updater|download': Command<{ rid: number; onEvent: string }, null>;
  'plugin:updater|install': Command<{ rid: number }, null>;
  'plugin:updater|download_and_install': Command<{ rid: number; onEvent: string }, null>;
}

type Commands = CoreCommands & ShellCommands;
export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]['args'];
export type CommandReply<K extends CommandName> = Commands[K]['reply'];

// A command without arguments is called without them (the bridge then sends `{}`).
type ArgsParameter<K extends CommandName> =
  CommandArgs<K> extends NoArgs ? [] : [args: CommandArgs<K>];

// Resolves with the core's answer; rejects with its message (a string), as the bridge does.
export function call<K extends CommandName>(
  cmd: K,
  ...args: ArgsParameter<K>
): Promise<CommandReply<K>> {
  return invoke<CommandReply<K>>(cmd, args[0]);
}
