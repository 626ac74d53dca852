/*
 * Binds the two turn commands to their argument lists and hands the decoded arguments on to the
 * tasks that do the work.
 */
#include "agent/turn_command/commands.hpp"

#include "agent/turn_command/turn_command.hpp"
#include "agent/turns/active_turns.hpp"
#include "commands/answer.hpp"

Task<void> run_agent_turn_command(Invocation invocation)
{
    // The lambda's parameters follow run_agent_turn_args in order and type, so a change to one
    // needs the same change in the other.
    return answer_with_args_async(std::move(invocation), run_agent_turn_args,
        [](AppHandle& app, std::string& account_id, std::optional<std::string>& chat_id, std::string& content,
            std::optional<AgentApprovalMode> approval_mode) {
            // Named, not braced inside a co_await: g++ 12 copies such a temporary's strings bit for bit.
            RunAgentTurnArgs turn { std::move(account_id), std::move(chat_id), std::move(content),
                approval_mode };
            return run_agent_turn(app, std::move(turn), program_turn_timings());
        });
}

Task<void> run_cancel_agent_turn(Invocation invocation)
{
    // Both ids are required here, unlike the optional chatId above.
    return answer_with_args_async(std::move(invocation), cancel_agent_turn_args,
        [](AppHandle& app, std::string& account_id, std::string& chat_id) {
            return cancel_agent_turn(app, std::move(account_id), std::move(chat_id));
        });
}
