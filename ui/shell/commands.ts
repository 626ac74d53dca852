// Every command the page may send the core, with the arguments it takes and what it answers: the
// one place the page calls a command. Call sites go through `call`, so a misspelt name, a missing
// argument or a reply read as the wrong type fails the type check instead of reaching the core.
//
// The map is generated from the core's description of the bridge (./bridge.generated.ts:
// `CoreCommands` holds exactly the names of the core's command table, `ShellCommands` the shell's
// plugin rows, each with its arguments and reply); test/bridge.check.mjs fails when that file is
// not what the core prints. Only what the description cannot say is narrowed here.
import { invoke } from './bridge';
import type {
  AgentConfig as DescribedConfig,
  AgentConfigDraft as DescribedDraft,
  Command,
  CoreCommands as DescribedCoreCommands,
  MessageRole,
  NoArgs,
  ShellCommands,
} from './bridge.generated';

export type {
  AccountEntry,
  AgentActionItem,
  AgentActionItemDetails,
  AgentActivity,
  AgentActivityDetails,
  AgentChat,
  AgentMessage,
  AgentRule,
  AgentToolDefinition,
  AgentUnsubscribeSuggestion,
  OllamaModelSummary,
  RemoteImage,
  RunAgentTurnResult,
  StoredReminder,
  UpdateMetadata,
} from './bridge.generated';

export type AgentMessageRole = MessageRole;
export type AgentApprovalMode = NonNullable<
  DescribedCoreCommands['run_agent_turn']['args']['approvalMode']
>;

// What the setup wizard edits and saves, and the stored configuration it starts from: the core's
// records, their names as plain text, since a draft may hold a name the core no longer knows (the
// core reads a draft field by field and names the first one it refuses).
type Loose<T> = T extends string ? string : T extends (infer E)[] ? Loose<E>[] : T;
export type AgentConfigDraft = { [K in keyof DescribedDraft]: Loose<DescribedDraft[K]> };
export type AgentConfig = { [K in keyof DescribedConfig]: Loose<DescribedConfig[K]> };

// The core reads `draft` as an object argument; the page sends an AgentConfigDraft.
export interface CoreCommands extends Omit<DescribedCoreCommands, 'save_agent_config'> {
  save_agent_config: Command<
    DescribedCoreCommands['save_agent_config']['args'] & { draft: AgentConfigDraft },
    DescribedCoreCommands['save_agent_config']['reply']
  >;
}

type Commands = CoreCommands & ShellCommands;
export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]['args'];
export type CommandReply<K extends CommandName> = Commands[K]['reply'];

// A command without arguments is called without them (the bridge then sends `{}`).
type ArgsParameter<K extends CommandName> =
  CommandArgs<K> extends NoArgs ? [] : [args: CommandArgs<K>];

// Resolves with the core's answer; rejects with a BridgeError (its message and kind), as the bridge
// does.
export function call<K extends CommandName>(
  cmd: K,
  ...args: ArgsParameter<K>
): Promise<CommandReply<K>> {
  return invoke<CommandReply<K>>(cmd, args[0]);
}
