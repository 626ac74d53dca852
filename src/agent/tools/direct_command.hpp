#pragma once

#include "agent/turns/tool_context.hpp"
#include "base/result.hpp"
#include "platform/task.hpp"

#include <nlohmann/json.hpp>

#include <string>

struct AppHandle;

// The body of execute_agent_runtime_tool (test-hook builds only): one tool call outside a turn, in
// the account's chat and against its message, through every gate, approval, record and event a
// model's call passes. Nothing cancels it: an approval wait lasts until it is answered. The whole
// output, or the whole error text.
Task<Result<std::string>> execute_agent_runtime_tool(const AppHandle& app, std::string account_id,
    std::string chat_id, std::string user_message_id, AgentApprovalMode approval_mode, std::string tool_name,
    nlohmann::json arguments);
