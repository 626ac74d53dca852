// The core's tables of the agent configuration as one JSON object, for the page's check of its own
// lists (ui/test/configTables.check.mjs):
//   capabilities      [{name, displayName, lock: "none" | "first" | "last"}] in the table's order
//   accessScopes, checkFrequencies, providers   the names in the table's order
//   draftFields, configFields   [{key, presence}] in the JSON text's order, presence "required",
//                     "mayBeMissing" or "missingFromOlderRecords"
//   defaults          the stored record of a configuration made with every default
#include "config_tables.hpp"

#include "agent/records/agent_config.hpp"
#include "agent/records/config_record.hpp"

namespace {

std::string_view lock_name(CapabilityLock lock)
{
    switch (lock) {
    case CapabilityLock::None:
        return "none";
    case CapabilityLock::First:
        return "first";
    case CapabilityLock::Last:
        return "last";
    }
    return "";
}

std::string_view presence_name(FieldPresence presence)
{
    switch (presence) {
    case FieldPresence::Required:
        return "required";
    case FieldPresence::MayBeMissing:
        return "mayBeMissing";
    case FieldPresence::MissingFromOlderRecords:
        return "missingFromOlderRecords";
    }
    return "";
}

template <typename Fields> nlohmann::ordered_json field_list(const Fields& fields)
{
    auto list = nlohmann::ordered_json::array();
    for_each_config_field(fields, [&](const auto& field) {
        list.push_back({ { "key", field.key }, { "presence", presence_name(field.presence) } });
    });
    return list;
}

} // namespace

nlohmann::ordered_json config_tables()
{
    auto capabilities = nlohmann::ordered_json::array();
    for (const auto& row : agent_capabilities)
        capabilities.push_back(
            { { "name", row.name }, { "displayName", row.display_name }, { "lock", lock_name(row.lock) } });
    return {
        { "capabilities", std::move(capabilities) },
        { "accessScopes", agent_access_scope_names },
        { "checkFrequencies", agent_check_frequency_names },
        { "providers", agent_provider_id_names },
        { "draftFields", field_list(agent_config_draft_fields) },
        { "configFields", field_list(agent_config_fields) },
        { "defaults", agent_config_to_json_value(AgentConfig {}) },
    };
}
