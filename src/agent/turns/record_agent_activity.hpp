#pragma once

#include "agent/records/activity.hpp"
#include "base/result.hpp"

#include <optional>
#include <string_view>

struct AgentToolContext;

// One activity entry of a turn, on a connection of its own: the context's account key, its chat
// and, as message, the turn's user message, with the details of the step.
// Blocking (SQLite): call it from the blocking pool. Ok, or the store's text.
Result<void> record_agent_activity(const AgentToolContext& context, AgentActivityKind kind,
    AgentActivityStatus status, std::string_view summary, const std::optional<AgentActivityDetails>& details);
