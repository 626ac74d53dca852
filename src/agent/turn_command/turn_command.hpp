#pragma once

#include "agent/records/message.hpp"
#include "agent/turns/tool_context.hpp"
#include "agent/turns/turn_timings.hpp"
#include "base/result.hpp"
#include "platform/task.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

struct AppHandle;

inline constexpr std::string_view no_agent_config_text = "Configure the agent before starting a chat.";

struct RunAgentTurnArgs {
    std::string account_id;
    std::optional<std::string> chat_id;
    std::string content;
    std::optional<AgentApprovalMode> approval_mode;
};

// The answer of a turn: its chat, the stored user message and the assistant message that ends it.
struct RunAgentTurnResult {
    std::string chat_id;
    AgentMessage user_message;
    AgentMessage assistant_message;
};

constexpr auto reply_fields(const RunAgentTurnResult*)
{
    using R = RunAgentTurnResult;
    return reply_record<R>("RunAgentTurnResult", field("chatId", &R::chat_id),
        field("userMessage", &R::user_message), field("assistantMessage", &R::assistant_message));
}

// The body of run_agent_turn: stores the user's message (in a new chat when none is given),
// registers the turn, drives the model and stores its answer, with turnStarted, turnFailed and
// turnCompleted to the page. A failure of the model side, a cancel included, still resolves with
// the failure stored as the assistant message; only the turn's own bookkeeping rejects it.
// A task of the run time; SQLite and keyring work goes to the blocking pool.
Task<Result<RunAgentTurnResult>> run_agent_turn(
    const AppHandle& app, RunAgentTurnArgs args, TurnTimings timings);
