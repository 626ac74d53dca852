/*
 * Builds by hand the context that a turn would supply, then sends one call through
 * run_tool_call_with_events. The blocking preparation goes first and yields the configuration and
 * the account key; the context is filled from these and from the caller's own strings. A failed
 * preparation ends the command before any tool call is made.
 */
#include "agent/tools/direct_command.hpp"

#include "agent/records/account_records.hpp"
#include "agent/records/chat.hpp"
#include "agent/records/config_store.hpp"
#include "agent/tools/tool_runs.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "store/ids_time.hpp"

namespace {

struct DirectCallStart {
    AgentConfig config;
    AccountKey account_key;
};

// The configuration and the key, and the caller's chat and message checked to be the account's:
// the call's messages and activity are filed under them.
Result<DirectCallStart> prepare_direct_call(const AppHandle& app, const std::string& account_id,
    const std::string& chat_id, const std::string& user_message_id)
{
    // Two layers: the outer result fails when the load fails, the inner optional is empty when
    // there is no configuration to use.
    auto config = load_agent_config(app, account_id);
    if (!config)
        return config.error();
    if (!config->has_value())
        return Error { "Configure the agent before calling tools." };
    auto database = open_account_records(app, account_id, chat_id);
    if (!database)
        return database.error();
    if (auto in_chat = ensure_message_in_chat(database->connection, chat_id, user_message_id); !in_chat)
        return in_chat.error();
    return DirectCallStart { std::move(**config), std::move(database->key) };
}

} // namespace

Task<Result<std::string>> execute_agent_runtime_tool(const AppHandle& app, std::string account_id,
    std::string chat_id, std::string user_message_id, AgentApprovalMode approval_mode, std::string tool_name,
    nlohmann::json arguments)
{
    // The lambda borrows this coroutine's parameters, so they may be moved from only after the
    // await has finished.
    auto start = co_await app.runtime.on_blocking_pool(
        [&] { return prepare_direct_call(app, account_id, chat_id, user_message_id); });
    if (!start)
        co_return start.error();

    // Held until the call ends and never fired: only an answer ends an approval wait here.
    auto [cancel_sender, cancel_receiver] = make_cancel_signal();
    AgentToolContext context {
        .app = app,
        .account_id = std::move(account_id),
        .account_key = std::move(start->account_key),
        .config = std::move(start->config),
        .chat_id = std::move(chat_id),
        .user_message_id = std::move(user_message_id),
        .cancel = cancel_receiver,
        .approval_mode = approval_mode,
        .turn_token = {},
        .timings = program_turn_timings(),
    };
    AgentToolCall call { std::move(tool_name), new_record_id(app.clock, "tool"), "ai-sdk",
        std::move(arguments) };
    auto outcome = co_await run_tool_call_with_events(context, call);
    // The same field carries the error text of a failed call and the result of a successful one,
    // so success must be tested first.
    if (!outcome.success)
        co_return Error { std::move(outcome.output) };
    co_return std::move(outcome.output);
}
