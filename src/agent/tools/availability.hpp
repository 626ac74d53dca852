#pragma once

#include "agent/records/agent_config.hpp"
#include "agent/tools/catalogue.hpp"
#include "base/result.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct AgentToolContext;
struct AppHandle;

// Which tools an account may use, the capability gate every call passes, and the approval rule.

// Why the configuration keeps a catalogue tool from the agent, in words for the user ("The agent may
// not move mail to the trash: …"); none when the tool is the agent's to use.
std::optional<std::string> withheld_tool_reason(
    const AgentConfig& config, const AgentToolDefinition& definition);

// The catalogue's tools whose capability the configuration has; the tools of the rule runner only
// with rule management on. Catalogue order.
std::vector<AgentToolDefinition> tool_list_for_turn(const AgentConfig& config);

// Refuses a name holding "send" and a capability the configuration lacks, else records "Allowed
// tool call". Each outcome is one activity entry; a failed write fails the call with the store's
// text. Blocking (SQLite).
Result<void> check_tool_capability(const AgentToolContext& context, const AgentToolDefinition& definition);

// Records "Blocked tool call" with `reason` and returns the error to fail the call with: the
// reason, or the store's text when the entry could not be written. Blocking (SQLite).
Error block_tool_call(
    const AgentToolContext& context, const AgentToolDefinition& definition, std::string_view reason);

// The tool's approval rule for the context's mode: rule changes always wait for the user, mail
// changes in "approve" mode.
bool tool_requires_approval(const AgentToolContext& context, const AgentToolDefinition& definition);

// The body of list_agent_runtime_tools: the account's tools as the command answers them.
Result<nlohmann::ordered_json> list_agent_runtime_tools(const AppHandle& app, std::string_view account_id);
