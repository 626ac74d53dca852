// The program's command table: every application command the page may call, one row each.
//
// Adding a command (done by the room that owns its body):
//   1. write its adapter in src/<room>/commands.{hpp,cpp} with the conventions of src/commands
//      (declare the arguments once as an ArgList in commands.hpp, read them with answer_with_args,
//      call the body, answer with respond), in the room's library, and link that library to
//      tm_command_table below src/app;
//   2. include "<room>/commands.hpp" below;
//   3. add one row: { "name", name_args, run_adapter }, where name_args is the command's ArgList in
//      the room's commands.hpp, the one its adapter reads with (left out for a command that reads
//      none). A sync adapter (void(Invocation&&)) runs on the shell's command thread and has
//      answered when it returns; an async one (Task<void>(Invocation)) is spawned detached on the
//      async run time.
// Only commands with real bodies get rows. Names are checked at compile time (unique, 1–40 bytes).

#include "app/command_table.hpp"

#include "accounts/commands.hpp"
#include "agent/providers/ollama/commands.hpp"
#include "agent/records/commands.hpp"
#include "agent/tools/commands.hpp"
#include "agent/turn_command/commands.hpp"
#include "app/commands.hpp"
#include "commands/command_index.hpp"
#include "commands/dispatch.hpp"
#include "mail/commands.hpp"
#include "mail/reminders/commands.hpp"
#ifdef TALLOWMERE_TEST_HOOKS
#include "app/test_hook_commands.hpp"
#endif

#include <algorithm>

namespace {

// The commands of every build.
constexpr auto app_rows = std::to_array<CommandRow>({
    { "get_client_id", answer_get_client_id },
    { "check_storage_space", check_storage_space_args, run_check_storage_space },
    { "list_accounts", run_list_accounts },
    { "get_active_account", run_get_active_account },
    { "switch_account", account_args, run_switch_account },
    { "logout", account_args, run_logout },
    { "is_authenticated", run_is_authenticated },
    { "start_auth_flow", start_auth_flow_args, run_start_auth_flow },
    { "exchange_code", exchange_code_args, run_exchange_code },
    { "get_access_token", get_access_token_args, run_get_access_token },
    { "list_chat", account_args, run_list_chat },
    { "create_chat_record", create_chat_record_args, run_create_chat_record },
    { "rename_chat", rename_chat_args, run_rename_chat },
    { "delete_chat", account_chat_args, run_delete_chat },
    { "list_message", account_chat_args, run_list_message },
    { "add_message", add_message_args, run_add_message },
    { "add_message_parts", add_message_parts_args, run_add_message_parts },
    { "list_agent_activity", list_agent_activity_args, run_list_agent_activity },
    { "get_agent_config", account_args, run_get_agent_config },
    { "save_agent_config", save_agent_config_args, run_save_agent_config },
    { "delete_agent_config", account_args, run_delete_agent_config },
    { "list_agent_action_item", account_args, run_list_agent_action_item },
    { "resolve_agent_action_item", account_record_args, run_resolve_agent_action_item },
    { "dismiss_agent_action_item", account_record_args, run_dismiss_agent_action_item },
    { "list_agent_unsubscribe", list_agent_unsubscribe_args, run_list_agent_unsubscribe },
    { "approve_agent_unsubscribe", approve_agent_unsubscribe_args, run_approve_agent_unsubscribe },
    { "reject_agent_unsubscribe", account_record_args, run_reject_agent_unsubscribe },
    { "list_agent_runtime_tools", account_args, run_list_agent_runtime_tools },
    { "respond_agent_tool_approval", respond_agent_tool_approval_args, run_respond_agent_tool_approval },
    { "set_reminder", set_reminder_args, run_set_reminder },
    { "list_reminders", run_list_reminders },
    { "remove_reminder", remove_reminder_args, run_remove_reminder },
    { "start_reminder_checker", run_start_reminder_checker },
    { "fetch_remote_image", fetch_remote_image_args, run_fetch_remote_image },
    { "perform_unsubscribe_action", perform_unsubscribe_action_args, run_perform_unsubscribe_action },
    { "list_ollama_models", run_list_ollama_models },
    { "run_agent_turn", run_agent_turn_args, run_agent_turn_command },
    { "cancel_agent_turn", cancel_agent_turn_args, run_cancel_agent_turn },
});

#ifdef TALLOWMERE_TEST_HOOKS
// Test-hook builds only: the commands of the end-to-end tests.
constexpr auto test_hook_rows = std::to_array<CommandRow>({
    { "test_delayed_echo", test_delayed_echo_args, run_test_delayed_echo },
    { "test_echo", test_echo_args, run_test_echo },
    { "test_seed_unsubscribe_suggestion", test_seed_unsubscribe_suggestion_args,
        run_test_seed_unsubscribe_suggestion },
    { "test_emit_events", test_emit_events_args, run_test_emit_events },
    { "execute_agent_runtime_tool", execute_agent_runtime_tool_args, run_execute_agent_runtime_tool },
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
