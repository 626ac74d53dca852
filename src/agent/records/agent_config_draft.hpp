#pragma once

#include "agent/records/agent_capability.hpp"
#include "base/enum_table.hpp"
#include "commands/reply_shape.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// The editable form of an account's agent configuration, as the page saves it, and the
// enumerations it carries. Each enum value is written and read as its exact lower-case text, the
// name of its row.

enum class AgentAccessScope { Inbox, SelectedLabels, AllMail, Count };
inline constexpr EnumTable<AgentAccessScope> agent_access_scopes { {
    { AgentAccessScope::Inbox, "inbox" },
    { AgentAccessScope::SelectedLabels, "selected_labels" },
    { AgentAccessScope::AllMail, "all_mail" },
} };
static_assert(is_enum_table(agent_access_scopes));
inline constexpr auto agent_access_scope_names = enum_names(agent_access_scopes);
constexpr BridgeEnum bridge_enum(AgentAccessScope)
{
    return { "AccessScope", agent_access_scope_names };
}

enum class AgentCheckFrequency { Manual, Every15Minutes, Every30Minutes, Every60Minutes, Daily, Count };
inline constexpr EnumTable<AgentCheckFrequency> agent_check_frequencies { {
    { AgentCheckFrequency::Manual, "manual" },
    { AgentCheckFrequency::Every15Minutes, "15m" },
    { AgentCheckFrequency::Every30Minutes, "30m" },
    { AgentCheckFrequency::Every60Minutes, "60m" },
    { AgentCheckFrequency::Daily, "daily" },
} };
static_assert(is_enum_table(agent_check_frequencies));
inline constexpr auto agent_check_frequency_names = enum_names(agent_check_frequencies);
constexpr BridgeEnum bridge_enum(AgentCheckFrequency)
{
    return { "CheckFrequency", agent_check_frequency_names };
}

enum class AgentProviderId { Codex, Ollama, Count };
inline constexpr EnumTable<AgentProviderId> agent_provider_ids { {
    { AgentProviderId::Codex, "codex" },
    { AgentProviderId::Ollama, "ollama" },
} };
static_assert(is_enum_table(agent_provider_ids));
inline constexpr auto agent_provider_id_names = enum_names(agent_provider_ids);
constexpr BridgeEnum bridge_enum(AgentProviderId)
{
    return { "ProviderId", agent_provider_id_names };
}

// One custom rule: an id chosen by whoever made it (not validated, not unique) and its text.
struct AgentRule {
    std::string id;
    std::string text;

    bool operator==(const AgentRule&) const = default;
};

constexpr auto reply_fields(const AgentRule*)
{
    return reply_record<AgentRule>("AgentRule", field("id", &AgentRule::id), field("text", &AgentRule::text));
}

// What the page edits and saves; the stored configuration adds its own members to it. A member's
// default is what a form that may leave the field out gives.
struct AgentConfigDraft {
    AgentAccessScope access_scope = AgentAccessScope::Inbox;
    std::vector<std::string> included_label_ids;
    std::vector<std::string> excluded_label_ids;
    std::vector<AgentCapability> capabilities;
    AgentCheckFrequency check_frequency = AgentCheckFrequency::Manual;
    AgentProviderId provider_id = AgentProviderId::Codex;
    std::optional<std::string> ollama_model;
    bool allow_agent_rule_management = true;
    std::vector<AgentRule> rules;

    bool operator==(const AgentConfigDraft&) const = default;
};

// Which JSON forms may leave a field out (it then keeps its default): none, every form, or only a
// stored record, since records written before the field existed lack it.
enum class FieldPresence { Required, MayBeMissing, MissingFromOlderRecords };

// One member of the configuration under its JSON key.
template <auto member_pointer> struct ConfigField {
    static constexpr auto member = member_pointer;
    std::string_view key;
    FieldPresence presence = FieldPresence::Required;
};

// The draft's fields in the order of its JSON text, of the array form and of the missing-field
// checks.
inline constexpr std::tuple agent_config_draft_fields {
    ConfigField<&AgentConfigDraft::access_scope> { "accessScope" },
    ConfigField<&AgentConfigDraft::included_label_ids> { "includedLabelIds" },
    ConfigField<&AgentConfigDraft::excluded_label_ids> { "excludedLabelIds" },
    ConfigField<&AgentConfigDraft::capabilities> { "capabilities" },
    ConfigField<&AgentConfigDraft::check_frequency> { "checkFrequency" },
    ConfigField<&AgentConfigDraft::provider_id> { "providerId" },
    ConfigField<&AgentConfigDraft::ollama_model> { "ollamaModel", FieldPresence::MayBeMissing },
    ConfigField<&AgentConfigDraft::allow_agent_rule_management> {
        "allowAgentRuleManagement", FieldPresence::MissingFromOlderRecords },
    ConfigField<&AgentConfigDraft::rules> { "rules" },
};

// The reply record of a configuration made of `fields` (its shape on the bridge), named `name`.
template <typename Record, typename Fields>
constexpr auto config_reply_fields(std::string_view name, const Fields& fields)
{
    return std::apply(
        [&](const auto&... each) {
            return reply_record<Record>(
                name, field(each.key, std::remove_cvref_t<decltype(each)>::member)...);
        },
        fields);
}

constexpr auto reply_fields(const AgentConfigDraft*)
{
    return config_reply_fields<AgentConfigDraft>("AgentConfigDraft", agent_config_draft_fields);
}

// Calls `visit(field)` for each field in order.
template <typename Fields, typename Visit>
constexpr void for_each_config_field(const Fields& fields, Visit&& visit)
{
    std::apply([&](const auto&... field) { (visit(field), ...); }, fields);
}
