#pragma once

#include "agent/records/agent_config_draft.hpp"
#include "commands/args.hpp"

// The argument `draft` of save_agent_config: an object read field by field under its camelCase
// keys (unknown keys ignored, `ollamaModel` may be missing or null), or an array of the
// `agent_config_draft_fields` in their order. Enums inside it read as every enum argument does.
template <> struct ArgTraits<AgentConfigDraft> {
    static constexpr ArgType type = ArgType::Object;
    static Result<AgentConfigDraft> read(const nlohmann::json& value);
};

template <>
struct ArgTraits<AgentAccessScope> : EnumArgTraits<AgentAccessScope, agent_access_scope_names> { };
template <> struct ArgTraits<AgentCapability> : EnumArgTraits<AgentCapability, agent_capability_names> { };
template <>
struct ArgTraits<AgentCheckFrequency> : EnumArgTraits<AgentCheckFrequency, agent_check_frequency_names> { };
template <> struct ArgTraits<AgentProviderId> : EnumArgTraits<AgentProviderId, agent_provider_id_names> { };

template <> struct ArgTraits<AgentRule> {
    static Result<AgentRule> read(const nlohmann::json& value);
};
