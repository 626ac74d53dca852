#pragma once

#include "agent/records/agent_config.hpp"
#include "base/result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// The JSON text of a configuration: one writer for the sealed value and for the commands' replies.

// {"id":…,"text":…}
std::string serialize_agent_rule(const AgentRule& rule);

// The record as an object with the keys of `agent_config_fields`, in their order.
nlohmann::ordered_json agent_config_to_json_value(const AgentConfig& config);

// The compact text of agent_config_to_json_value: no blank between any two tokens.
std::string serialize_agent_config(const AgentConfig& config);

// Reads a stored record: one JSON object (white space only after it), keys in any order, unknown
// keys skipped, no key twice. `ollamaModel` missing or null gives none, `allowAgentRuleManagement`
// missing gives true, `version` must be an integer from 0 to 255. A fault's message ends with
// " at line L column C", the place in `text` where it was found.
Result<AgentConfig> parse_agent_config(std::string_view text);

// The reply form of get_agent_config and save_agent_config: agent_config_to_json_value.
inline nlohmann::ordered_json to_reply_json(const AgentConfig& config)
{
    return agent_config_to_json_value(config);
}
