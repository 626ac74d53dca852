/*
 * Takes one agent turn from the user's text to the stored message that answers it. Record work is
 * done in hops to the blocking pool, at the start, before the driver and at the end, while the
 * model side is awaited in between. The first hop yields the configuration, the account key and
 * the user message, whose parts fill the AgentToolContext that the later steps share. The turn has
 * to be registered before the driver runs, because a cancel and the cleanup both work through the
 * registry entry and its token.
 */
#include "agent/turn_command/turn_command.hpp"

#include "agent/records/account_records.hpp"
#include "agent/records/activity.hpp"
#include "agent/records/config_store.hpp"
#include "agent/turn_command/turn_driver.hpp"
#include "agent/turns/active_turns.hpp"
#include "agent/turns/record_agent_activity.hpp"
#include "agent/turns/runtime_event.hpp"
#include "agent/turns/turn_outcome.hpp"
#include "base/text.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "store/db.hpp"

#ifdef TALLOWMERE_TEST_HOOKS
#include "agent/turn_command/turn_driver_slot.hpp"
#endif

namespace {

// The model side of the turn: the test-hook stand-in when one is filled, else the providers.
Task<Result<AgentTurnOutcome>> drive_turn(const AgentToolContext& context, std::string content)
{
#ifdef TALLOWMERE_TEST_HOOKS
    // The local holds its own copy of the driver until the awaited task ends, so clearing the slot
    // meanwhile leaves this turn running.
    if (auto driver = turn_driver_slot().driver())
        co_return co_await (*driver)(context, std::move(content));
#endif
    co_return co_await drive_agent_turn(context, std::move(content));
}

// Steps 1 to 4 on the blocking pool: the configuration, the account's key and the stored message.
struct TurnStart {
    AgentConfig config;
    AccountKey account_key;
    AgentMessage user_message;
};

// The configuration is checked before the records are opened, so an account without one gets no
// stored message.
Result<TurnStart> start_turn(const AppHandle& app, const RunAgentTurnArgs& args)
{
    auto config = load_agent_config(app, args.account_id);
    if (!config)
        return config.error();
    // The outer result reports a load failure; a successful load can still hold no configuration.
    if (!*config)
        return Error { std::string(no_agent_config_text) };
    auto database = open_account_records(app, args.account_id);
    if (!database)
        return database.error();
    std::optional<std::string_view> chat_id;
    if (args.chat_id)
        chat_id = *args.chat_id;
    auto message = add_text_message(
        database->connection, database->key, chat_id, AgentMessageRole::User, args.content);
    if (!message)
        return message.error();
    return TurnStart { std::move(**config), std::move(database->key), std::move(*message) };
}

// On a fresh connection: the assistant message that ends the turn.
Result<AgentMessage> store_assistant_message(const AgentToolContext& context, std::string_view text)
{
    auto connection = open_agent_database(context.app);
    if (!connection)
        return connection.error();
    return add_text_message(
        *connection, context.account_key, context.chat_id, AgentMessageRole::Assistant, text);
}

// Step 12 or 13 on the blocking pool: the final message and its activity entries.
Result<AgentMessage> finish_turn(const AgentToolContext& context, const Result<AgentTurnOutcome>& outcome)
{
    // The last message the driver stored is the answer when there is one; otherwise the reply is
    // stored now, so a finished turn has a message to return either way.
    if (outcome) {
        std::optional<AgentMessage> final_message;
        if (!outcome->stored_messages.empty()) {
            final_message = outcome->stored_messages.back();
        } else {
            auto stored = store_assistant_message(context, codex_empty_reply_text(outcome->reply));
            if (!stored)
                return stored.error();
            final_message = std::move(*stored);
        }
        auto recorded
            = record_agent_activity(context, AgentActivityKind::AgentRun, AgentActivityStatus::Succeeded,
                "Completed agent turn", AgentActivityDetails { .assistant_message_id = final_message->id });
        if (!recorded)
            return recorded.error();
        return std::move(*final_message);
    }
    const auto& error = outcome.error().message;
    // The Error entry carries the text and can be written at once; the AgentRun entry below has to
    // wait, since it names the id of the message stored in between.
    auto recorded = record_agent_activity(context, AgentActivityKind::Error, AgentActivityStatus::Failed,
        "Agent turn failed", AgentActivityDetails { .error = error });
    if (!recorded)
        return recorded.error();
    auto stored = store_assistant_message(context, "I could not complete that agent turn yet: " + error);
    if (!stored)
        return stored.error();
    recorded = record_agent_activity(context, AgentActivityKind::AgentRun, AgentActivityStatus::Failed,
        "Completed agent turn with error", AgentActivityDetails { .assistant_message_id = stored->id });
    if (!recorded)
        return recorded.error();
    return std::move(*stored);
}

}

std::string codex_empty_reply_text(std::string_view reply)
{
    // A reply of " Hi " becomes "Hi", and one of blanks alone becomes empty_reply_text.
    auto trimmed = trim_white_space(reply);
    return std::string(trimmed.empty() ? empty_reply_text : trimmed);
}

Task<Result<RunAgentTurnResult>> run_agent_turn(
    const AppHandle& app, RunAgentTurnArgs args, TurnTimings timings)
{
    auto start = co_await app.runtime.on_blocking_pool([&] { return start_turn(app, args); });
    if (!start)
        co_return start.error();

    auto signal = make_cancel_signal();
    // The chat id comes from the stored message, since args.chat_id may be empty for a new chat.
    // The token is a blank until registration hands one out.
    AgentToolContext context { app, args.account_id, std::move(start->account_key), std::move(start->config),
        start->user_message.chat_id, start->user_message.id, signal.receiver,
        args.approval_mode.value_or(AgentApprovalMode::Auto), TurnToken {}, timings };
    auto token = register_active_turn(context.account_key.text, context.chat_id, std::move(signal.sender));
    if (!token)
        co_return token.error();
    context.turn_token = *token;
    // Every way out of the turn from here on, an early failure included, takes the entry away.
    ActiveTurnRegistration registration(context.account_key.text, context.chat_id, *token);

    // Sent after registration, so a cancel prompted by this event finds the turn's entry.
    emit_agent_runtime_event(app, TurnStartedEvent { context.chat_id });
    auto started = co_await app.runtime.on_blocking_pool([&] {
        return record_agent_activity(context, AgentActivityKind::AgentRun, AgentActivityStatus::Running,
            "Started agent turn",
            AgentActivityDetails {
                .provider = std::string(name_of(agent_provider_ids, context.config.provider_id)) });
    });
    if (!started)
        co_return started.error();

    auto outcome = co_await drive_turn(context, std::move(args.content));
    // Released before the answer is stored: a cancel arriving from here on gets
    // no_active_turn_text instead of reaching a turn whose model side has ended. The destructor's
    // later call does nothing.
    registration.release();

    if (!outcome)
        emit_agent_runtime_event(app, TurnFailedEvent { context.chat_id, outcome.error().message });
    auto final_message = co_await app.runtime.on_blocking_pool([&] { return finish_turn(context, outcome); });
    if (!final_message)
        co_return final_message.error();

    // Reached after a driver failure too, so such a turn sends turnFailed and then turnCompleted,
    // the latter once its message is stored.
    emit_agent_runtime_event(app, TurnCompletedEvent { context.chat_id });
    co_return RunAgentTurnResult { context.chat_id, std::move(start->user_message),
        std::move(*final_message) };
}
