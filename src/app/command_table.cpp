// The program's command table: every application command the page may call, one row each.
//
// Adding a command (done by the room that owns its body):
//   1. write its adapter in src/<room>/commands.{hpp,cpp} with the conventions of src/commands
//      (declare the arguments once as an ArgList in commands.hpp, read them with answer_with_args,
//      call the body, answer with respond), in the room's library, and link that library to
//      tm_command_table below src/app;
//   2. include "<room>/commands.hpp" below;
//   3. add one row: { "name", name_args, run_adapter, shape<Reply> }, where name_args is the command's
//      ArgList in the room's commands.hpp, the one its adapter reads with (left out for a command that
//      reads none), and Reply the type its body answers with (a record with reply_fields, see
//      commands/reply_shape.hpp; std::nullptr_t for null); then regenerate the page's bridge file
//      (ui/shell/bridge.generated.ts, `node ui/scripts/generateBridge.mjs`). A sync adapter
//      (void(Invocation&&)) runs on the shell's command thread and has answered when it returns; an async one
//      (Task<void>(Invocation)) is spawned detached on the async run time.
// Only commands with real bodies get rows. Names are checked at compile time (unique, 1–40 bytes).

#include "app/command_table.hpp"

#include "accounts/accounts.hpp"
#include "accounts/commands.hpp"
#include "agent/providers/ollama/commands.hpp"
#include "agent/providers/ollama/models.hpp"
#include "agent/records/action_item.hpp"
#include "agent/records/activity.hpp"
#include "agent/records/chat.hpp"
#include "agent/records/commands.hpp"
#include "agent/records/config_record.hpp"
#include "agent/records/message.hpp"
#include "agent/records/suggestion.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/tools/commands.hpp"
#include "agent/turn_command/commands.hpp"
#include "agent/turn_command/turn_command.hpp"
#include "app/commands.hpp"
#include "commands/command_index.hpp"
#include "commands/dispatch.hpp"
#include "mail/commands.hpp"
#include "mail/reminders/commands.hpp"
#include "mail/reminders/reminders.hpp"
#include "mail/remote_image_cache.hpp"
#ifdef TALLOWMERE_TEST_HOOKS
#include "app/test_hook_commands.hpp"
#endif

#include <algorithm>

namespace {

// The commands of every build.
constexpr auto app_rows = std::to_array<CommandRow>({
    { "get_client_id", answer_get_client_id, shape<std::string> },
    { "check_storage_space", check_storage_space_args, run_check_storage_space, shape<std::nullptr_t> },
    { "list_accounts", run_list_accounts, shape<std::vector<AccountEntry>> },
    { "get_active_account", run_get_active_account, shape<std::optional<AccountEntry>> },
    { "switch_account", account_args, run_switch_account, shape<std::nullptr_t> },
    { "logout", account_args, run_logout, shape<std::nullptr_t> },
    { "is_authenticated", run_is_authenticated, shape<bool> },
    { "start_auth_flow", start_auth_flow_args, run_start_auth_flow, shape<std::nullptr_t> },
    { "exchange_code", exchange_code_args, run_exchange_code, shape<AccountEntry> },
    { "get_access_token", get_access_token_args, run_get_access_token, shape<Secret> },
    { "list_chat", account_args, run_list_chat, shape<std::vector<AgentChat>> },
    { "create_chat_record", create_chat_record_args, run_create_chat_record, shape<AgentChat> },
    { "rename_chat", rename_chat_args, run_rename_chat, shape<AgentChat> },
    { "delete_chat", account_chat_args, run_delete_chat, shape<std::nullptr_t> },
    { "list_message", account_chat_args, run_list_message, shape<std::vector<AgentMessage>> },
    { "add_message", add_message_args, run_add_message, shape<AgentMessage> },
    { "add_message_parts", add_message_parts_args, run_add_message_parts, shape<AgentMessage> },
    { "list_agent_activity", list_agent_activity_args, run_list_agent_activity,
        shape<std::vector<AgentActivity>> },
    { "get_agent_config", account_args, run_get_agent_config, shape<std::optional<AgentConfig>> },
    { "save_agent_config", save_agent_config_args, run_save_agent_config, shape<AgentConfig> },
    { "delete_agent_config", account_args, run_delete_agent_config, shape<std::nullptr_t> },
    { "list_agent_action_item", account_args, run_list_agent_action_item,
        shape<std::vector<AgentActionItem>> },
    { "resolve_agent_action_item", account_record_args, run_resolve_agent_action_item,
        shape<std::nullptr_t> },
    { "dismiss_agent_action_item", account_record_args, run_dismiss_agent_action_item,
        shape<std::nullptr_t> },
    { "list_agent_unsubscribe", list_agent_unsubscribe_args, run_list_agent_unsubscribe,
        shape<std::vector<AgentUnsubscribeSuggestion>> },
    { "approve_agent_unsubscribe", approve_agent_unsubscribe_args, run_approve_agent_unsubscribe,
        shape<std::nullptr_t> },
    { "reject_agent_unsubscribe", account_record_args, run_reject_agent_unsubscribe, shape<std::nullptr_t> },
    { "list_agent_runtime_tools", account_args, run_list_agent_runtime_tools,
        shape<std::vector<AgentToolDefinition>> },
    { "respond_agent_tool_approval", respond_agent_tool_approval_args, run_respond_agent_tool_approval,
        shape<std::nullptr_t> },
    { "set_reminder", set_reminder_args, run_set_reminder, shape<std::nullptr_t> },
    { "list_reminders", run_list_reminders, shape<std::vector<Reminder>> },
    { "remove_reminder", remove_reminder_args, run_remove_reminder, shape<std::nullptr_t> },
    { "start_reminder_checker", run_start_reminder_checker, shape<std::nullptr_t> },
    { "fetch_remote_image", fetch_remote_image_args, run_fetch_remote_image, shape<RemoteImageAnswer> },
    { "perform_unsubscribe_action", perform_unsubscribe_action_args, run_perform_unsubscribe_action,
        shape<std::nullptr_t> },
    { "list_ollama_models", run_list_ollama_models, shape<std::vector<OllamaModelSummary>> },
    { "run_agent_turn", run_agent_turn_args, run_agent_turn_command, shape<RunAgentTurnResult> },
    { "cancel_agent_turn", cancel_agent_turn_args, run_cancel_agent_turn, shape<std::nullptr_t> },
});

#ifdef TALLOWMERE_TEST_HOOKS
// Test-hook builds only: the commands of the end-to-end tests.
constexpr auto test_hook_rows = std::to_array<CommandRow>({
    { "test_delayed_echo", test_delayed_echo_args, run_test_delayed_echo, shape<nlohmann::json> },
    { "test_echo", test_echo_args, run_test_echo, shape<nlohmann::json> },
    { "test_seed_unsubscribe_suggestion", test_seed_unsubscribe_suggestion_args,
        run_test_seed_unsubscribe_suggestion, shape<nlohmann::json> },
    { "test_emit_events", test_emit_events_args, run_test_emit_events, shape<std::nullptr_t> },
    { "execute_agent_runtime_tool", execute_agent_runtime_tool_args, run_execute_agent_runtime_tool,
        shape<nlohmann::json> },
});

constexpr auto all_rows = [] {
    std::array<CommandRow, app_rows.size() + test_hook_rows.size()> rows {};
    std::ranges::copy(app_rows, rows.begin());
    std::ranges::copy(test_hook_rows, rows.begin() + app_rows.size());
    return rows;
}();
#else
constexpr auto all_rows = app_rows;
#endif

static_assert(std::ranges::all_of(all_rows, [](const CommandRow& row) { return row.reply != nullptr; }),
    "every command row names the shape of its reply");

constexpr CommandIndex command_index { all_rows };

} // namespace

const CommandRow* find_command(std::string_view name)
{
    return command_index.find(name);
}

std::vector<std::string_view> command_names()
{
    std::vector<std::string_view> names;
    for (const auto& row : command_index.rows())
        names.push_back(row.name);
    return names;
}

std::span<const CommandRow> command_rows()
{
    return command_index.rows();
}

std::span<const CommandRow> app_command_rows()
{
    return app_rows;
}

bool dispatch_command(Invocation&& invocation)
{
    return run_command_row(find_command(invocation.name), std::move(invocation));
}
