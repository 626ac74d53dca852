#pragma once

#include "agent/tools/catalogue.hpp"
#include "agent/turns/turn_outcome.hpp"
#include "base/result.hpp"
#include "platform/task.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

struct AgentToolContext;

// One agent turn on the Codex app-server: a child of its own for this turn, initialize,
// initialized, thread/start with the tools, turn/start with `input`, then its notifications and
// tool calls until the turn ends; the child's group is killed and reaped on every way out.
Task<Result<AgentTurnOutcome>> run_codex_conversation(
    const AgentToolContext& context, const std::vector<AgentToolDefinition>& tools, std::string input);

// The text of an agent message item ("agentMessage" or "agent_message"): its "text", else its
// "content", when a string.
std::optional<std::string> agent_message_item_text(const nlohmann::json& item);

// The texts of the agent message items of a turn/start result's "turn"."items", joined by one
// blank line; none when there is no list or the joined text is blank.
std::optional<std::string> app_server_turn_items_text(const nlohmann::json& result);
