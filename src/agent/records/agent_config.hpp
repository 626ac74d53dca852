#pragma once

#include "agent/records/agent_config_draft.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One account's agent configuration, as stored (sealed JSON) and as handed to the page, the tools
// and the turn driver. Field order is the order of its JSON text.
struct AgentConfig {
    std::uint8_t version = 1;
    std::string account_id;
    bool enabled = true;
    AgentAccessScope access_scope = AgentAccessScope::Inbox;
    std::vector<std::string> included_label_ids;
    std::vector<std::string> excluded_label_ids;
    std::vector<AgentCapability> capabilities;
    AgentCheckFrequency check_frequency = AgentCheckFrequency::Manual;
    AgentProviderId provider_id = AgentProviderId::Codex;
    std::optional<std::string> ollama_model;
    bool allow_agent_rule_management = true;
    std::vector<AgentRule> rules;
    std::string created_at;
    std::string updated_at;

    bool operator==(const AgentConfig&) const = default;
};
