#pragma once

#include "agent/tools/catalogue.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What one tool call may carry, so that every call that runs can also be recorded and read back:
// each text (member names included) at most 64 KiB, the whole call at most 256 KiB as compact JSON,
// nested at most as deep as the store keeps (64 levels).
inline constexpr std::size_t max_tool_argument_text_bytes = 64 * 1024;
inline constexpr std::size_t max_tool_arguments_bytes = 256 * 1024;

// Members the executor adds to a rule change's arguments before it asks: the id of the stored
// proposal, and for an update or a disable the text of the rule it changes as the store holds it.
// A model may not send them (the schema has no place for them); an answer may not change them.
inline constexpr std::string_view proposal_id_member = "proposalId";
inline constexpr std::string_view current_rule_text_member = "currentText";

// Why a call was refused. Arguments past the limits are not kept in its record; arguments that only
// miss the schema are kept, so the card shows what the model asked for.
struct ToolCallRefusal {
    std::string reason;
    bool keeps_arguments = false;
};

// Checks a call's arguments before anything else happens to it: first the limits above, then the
// tool's input schema (an object; no member the schema does not list; every required member; each
// member of its type, array items included, within its enum and its minimum and maximum; null
// stands for an optional member left out, and null arguments for none at all). The reason reads "Refused the
// {tool} call: {what was wrong}.". Nothing runs recursively on the call beyond the schema's own depth,
// however deep the call nests.
std::optional<ToolCallRefusal> check_tool_call(
    const AgentToolDefinition& definition, const nlohmann::json& arguments);

// Checks the arguments a user's answer carries for a call the user was asked about (`announced`,
// as the card showed it): the same limits and schema as the model's call (the executor's own
// members aside), and no change but to what the card lets the user edit, a rule's proposed `text`.
// The reason reads "Refused the answer to the {tool} call: {what was wrong}.".
std::optional<std::string> check_answer_arguments(
    const AgentToolDefinition& definition, const nlohmann::json& announced, const nlohmann::json& answered);
