#pragma once

#include "agent/tools/catalogue.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

// What one tool call may carry, so that every call that runs can also be recorded and read back:
// each text (member names included) at most 64 KiB, the whole call at most 256 KiB as compact JSON,
// nested at most as deep as the store keeps (64 levels).
inline constexpr std::size_t max_tool_argument_text_bytes = 64 * 1024;
inline constexpr std::size_t max_tool_arguments_bytes = 256 * 1024;

// Why a call was refused. Arguments past the limits are not kept in its record; arguments that only
// miss the schema are kept, so the card shows what the model asked for.
struct ToolCallRefusal {
    std::string reason;
    bool keeps_arguments = false;
};

// Checks a call's arguments before anything else happens to it: first the limits above, then the
// tool's input schema (an object; no member the schema does not list; every required member; each
// member of its type, array items included; null stands for an optional member left out, and null
// arguments for none at all). The
// reason reads "Refused the {tool} call: {what was wrong}.". Nothing runs recursively on the call
// beyond the schema's own depth, however deep the call nests.
std::optional<ToolCallRefusal> check_tool_call(
    const AgentToolDefinition& definition, const nlohmann::json& arguments);
