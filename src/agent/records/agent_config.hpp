#pragma once

#include "agent/records/agent_config_draft.hpp"

#include <cstdint>
#include <string>
#include <tuple>

// One account's agent configuration, as stored (sealed JSON) and as handed to the page, the tools
// and the turn driver: the draft it was saved from and what the store adds.
struct AgentConfig : AgentConfigDraft {
    std::uint8_t version = 1;
    std::string account_id;
    bool enabled = true;
    std::string created_at;
    std::string updated_at;

    bool operator==(const AgentConfig&) const = default;
};

// Every field in the order of the stored JSON text: the store's own around the draft's.
inline constexpr auto agent_config_fields = std::tuple_cat(
    std::tuple {
        ConfigField<&AgentConfig::version> { "version" },
        ConfigField<&AgentConfig::account_id> { "accountId" },
        ConfigField<&AgentConfig::enabled> { "enabled" },
    },
    agent_config_draft_fields,
    std::tuple {
        ConfigField<&AgentConfig::created_at> { "createdAt" },
        ConfigField<&AgentConfig::updated_at> { "updatedAt" },
    });

// The page's form of the record, written by to_reply_json (config_record.hpp) from the same fields.
constexpr auto reply_fields(const AgentConfig*)
{
    return config_reply_fields<AgentConfig>("AgentConfig", agent_config_fields);
}
