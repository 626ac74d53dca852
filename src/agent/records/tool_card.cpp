/*
 * Writes cards through their field table and reads stored card rows back, leaving the target row
 * untouched when one is refused.
 */
#include "agent/records/tool_card.hpp"

#include "commands/reply.hpp"

nlohmann::ordered_json to_reply_json(const ToolCard& card)
{
    // The null pointer only selects the overload by type and is not dereferenced.
    return write_record(reply_fields(static_cast<const ToolCard*>(nullptr)), card);
}

bool read_stored_record(const nlohmann::json& from, ToolCardRow& row)
{
    if (!from.is_object())
        return false;
    auto value = from.find("value");
    if (value == from.end() || !value->is_string())
        return false;
    auto text_of = [&](const char* member) -> std::string_view {
        auto found = from.find(member);
        if (found == from.end() || !found->is_string())
            return {};
        return found->get_ref<const std::string&>();
    };
    std::optional<ToolCardRowKey> key = parse_enum(tool_card_row_keys, text_of("key"));
    // An unknown key also falls back to the label: "Rule ID" gives `RuleId`. Labels are unique, so
    // one at most matches.
    if (!key) {
        auto label = text_of("label");
        for (const auto& each : tool_card_row_keys)
            if (!label.empty() && each.label == label)
                key = each.value;
    }
    if (!key)
        return false;
    row = ToolCardRow { .key = *key, .value = value->get<std::string>() };
    return true;
}
