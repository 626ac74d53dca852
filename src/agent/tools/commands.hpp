#pragma once

#include "accounts/account_args.hpp"
#include "agent/turns/approval_mode_arg.hpp"
#include "commands/arg_list.hpp"
#include "commands/invocation.hpp"
#include "platform/task.hpp"

#include <optional>
#include <string>

// Without `arguments` (or with null) the call runs with the arguments it announced.
inline constexpr ArgList<std::string, bool, std::optional<nlohmann::json>> respond_agent_tool_approval_args {
    "requestId", "approved", "arguments"
};

// A chat's messages (list_message) with every tool-call card described by this core, from the
// part's tool, arguments and stored output, whatever the core that stored it wrote.
void run_list_message(Invocation&& invocation);

// The agent tool commands. Listing and answering run on the command thread (sync); the direct
// tool call waits for the user and the network and runs on the async run time.
void run_list_agent_runtime_tools(Invocation&& invocation);
void run_respond_agent_tool_approval(Invocation&& invocation);

#ifdef TALLOWMERE_TEST_HOOKS
inline constexpr ArgList<std::string, std::string, std::string, AgentApprovalMode, std::string,
    nlohmann::json>
    execute_agent_runtime_tool_args { "accountId", "chatId", "userMessageId", "approvalMode", "toolName",
        "arguments" };
// Test-hook builds only: a page script could otherwise run destructive tools in "auto" mode.
Task<void> run_execute_agent_runtime_tool(Invocation invocation);
#endif
