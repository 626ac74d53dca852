/*
 * Reads the arguments of two turn commands and hands them to the turn functions. Each coroutine
 * rejects the reply and ends when its arguments cannot be read, so the turn function is reached
 * only with a full set. Its result then goes to the same reply through respond.
 */
#include "agent/turns/commands.hpp"

#include "agent/turns/active_turns.hpp"
#include "agent/turns/approval_mode_arg.hpp"
#include "agent/turns/turn_command.hpp"
#include "commands/args.hpp"
#include "commands/reply.hpp"

Task<void> run_run_agent_turn(Invocation invocation)
{
    // The types pair with the names by position, so both lists must keep the same order.
    auto args
        = read_args<std::string, std::optional<std::string>, std::string, std::optional<AgentApprovalMode>>(
            invocation, { "accountId", "chatId", "content", "approvalMode" });
    if (!args) {
        invocation.reply.reject(args.error().message);
        co_return;
    }
    // These names refer into `args`, so the moves below empty its strings.
    auto& [account_id, chat_id, content, approval_mode] = *args;
    respond(invocation.reply,
        co_await run_agent_turn(command_app_handle(invocation),
            { std::move(account_id), std::move(chat_id), std::move(content), approval_mode },
            program_turn_timings()));
}

Task<void> run_cancel_agent_turn(Invocation invocation)
{
    auto args = read_args<std::string, std::string>(invocation, { "accountId", "chatId" });
    if (!args) {
        invocation.reply.reject(args.error().message);
        co_return;
    }
    auto& [account_id, chat_id] = *args;
    respond(invocation.reply,
        co_await cancel_agent_turn(
            command_app_handle(invocation), std::move(account_id), std::move(chat_id)));
}
