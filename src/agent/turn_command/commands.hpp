#pragma once

#include "agent/turns/approval_mode_arg.hpp"
#include "commands/arg_list.hpp"
#include "commands/invocation.hpp"
#include "platform/task.hpp"

#include <optional>
#include <string>

inline constexpr ArgList<std::string, std::optional<std::string>, std::string,
    std::optional<AgentApprovalMode>>
    run_agent_turn_args { "accountId", "chatId", "content", "approvalMode" };
inline constexpr ArgList<std::string, std::string> cancel_agent_turn_args { "accountId", "chatId" };

// The turn commands. Both run on the async run time: run_agent_turn's call stays open for the whole
// turn, and cancel_agent_turn may write to a Codex app-server.
Task<void> run_agent_turn_command(Invocation invocation);
Task<void> run_cancel_agent_turn(Invocation invocation);
