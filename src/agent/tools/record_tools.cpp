/*
 * Runs the calls with which a model lists or creates unsubscribe suggestions and creates action
 * items, all under the context's account key. Arguments are read leniently where a default exists
 * and refused with an error text where a member is required. The unsubscribe runner opens the
 * database first and then picks its branch from the tool's catalogue row; the action item runner
 * checks every required member before it opens anything, so a refused call writes nothing.
 */
#include "agent/tools/record_tools.hpp"

#include "agent/records/action_item.hpp"
#include "agent/records/json_members.hpp"
#include "agent/records/suggestion.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/turns/tool_context.hpp"
#include "store/db.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

using nlohmann::json;

// Serves a blank member as well as an absent one, since trimmed_member yields nothing for either.
Error missing_field(std::string_view key)
{
    return Error { "Missing required field: " + std::string(key) };
}

// An integer clamped to 0..100; a fraction, a text, a number beyond the signed 64-bit range or
// nothing at all gives 50. Non-negative integers are parsed as unsigned, so those are range-checked.
std::int64_t action_item_priority(const json& arguments)
{
    constexpr std::int64_t fallback = 50;
    auto found = arguments.find("priority");
    // True for signed and unsigned integers alike, but not for 70.0, which is parsed as a
    // floating-point number and so gives 50.
    if (found == arguments.end() || !found->is_number_integer())
        return fallback;
    std::int64_t value = 0;
    if (found->is_number_unsigned()) {
        auto unsigned_value = found->get<std::uint64_t>();
        // Tested before the cast, which would turn such a number negative and clamp it to 0. So
        // 9223372036854775807 ends as 100, while one more gives 50.
        if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fallback;
        value = static_cast<std::int64_t>(unsigned_value);
    } else {
        value = found->get<std::int64_t>();
    }
    // 250 becomes 100, -5 becomes 0 and 70 stays.
    return std::clamp<std::int64_t>(value, 0, 100);
}

// A text member exactly as given, else `fallback`.
std::string raw_text(const json& arguments, std::string_view key, std::string fallback)
{
    auto found = arguments.find(key);
    // An empty string is still a text and is returned as it is; the fallback serves only an absent
    // member or one of another type.
    if (found == arguments.end() || !found->is_string())
        return fallback;
    return found->get<std::string>();
}

} // namespace

Result<std::string> execute_unsubscribe_tool(
    const AgentToolContext& context, std::string_view tool, const json& arguments)
{
    auto connection = open_agent_database(context.app);
    if (!connection)
        return connection.error();
    // The row, not the name, says which call this is, so a renamed tool keeps its runner.
    const AgentToolHandling* handling = find_tool_handling(tool);
    // Both the runner and the card kind must match. An unknown tool, a row of another runner and a
    // row of another card kind all reach the error at the end.
    if (handling != nullptr && handling->runner == AgentToolRunner::Unsubscribes) {
        if (handling->preview == ToolCardKind::CreateUnsubscribe) {
            auto created = create_unsubscribe_suggestion(
                *connection, context.account_key, context.chat_id, context.user_message_id, arguments);
            if (!created)
                return created.error();
            return created->dump();
        }
        if (handling->preview == ToolCardKind::ListUnsubscribes) {
            // The store matches the status exactly as given, so the blanks a model adds go first.
            std::string status = trimmed_member(arguments, "status").value_or("pending");
            auto suggestions = list_unsubscribe_suggestions(*connection, context.account_key, status);
            if (!suggestions)
                return suggestions.error();
            // Made an array explicitly: a default json value is null, and an account without
            // suggestions would then answer null instead of [].
            json listed = json::array();
            for (const auto& suggestion : *suggestions)
                listed.push_back(to_tool_json(suggestion));
            return json { { "unsubscribes", std::move(listed) } }.dump();
        }
    }
    return Error { "No unsubscribe tool implementation for " + std::string(tool) };
}

Result<std::string> execute_action_item_tool(const AgentToolContext& context, const json& arguments)
{
    // Members are checked in the order source, sourceId, kind, title, so a call lacking several is
    // told of the first one only.
    auto source = trimmed_member(arguments, "source");
    if (!source)
        return missing_field("source");
    // Blanks around the word were trimmed, but case counts: " gmail " passes and "Gmail" is
    // refused.
    if (*source != "gmail")
        return Error { "Only Gmail action items are supported right now." };
    auto source_id = trimmed_member(arguments, "sourceId");
    if (!source_id)
        return missing_field("sourceId");
    auto kind_text = trimmed_member(arguments, "kind");
    if (!kind_text)
        return missing_field("kind");
    auto kind = parse_enum(action_item_kinds, *kind_text);
    if (!kind)
        return Error { "Unknown action item kind: " + *kind_text };
    // Cannot fail, so an odd priority never costs the user the item.
    std::int64_t priority = action_item_priority(arguments);
    auto title = trimmed_member(arguments, "title");
    if (!title)
        return missing_field("title");

    AgentActionItemInput item;
    item.source = "gmail";
    item.source_id = *source_id;
    item.kind = *kind;
    item.priority = priority;
    item.title = *title;
    // Optional: a subtitle of another type is passed over without an error, leaving the field at
    // its default.
    if (auto subtitle = arguments.find("subtitle"); subtitle != arguments.end() && subtitle->is_string())
        item.subtitle = subtitle->get<std::string>();
    // The capitalised source here is separate from item.source, whose lower-case "gmail" is part
    // of what identifies the item. The thread id falls back to the source id, as the prompt tells
    // the model to send the Gmail thread id there.
    item.metadata = AgentActionItemDetails {
        .sender = raw_text(arguments, "sender", ""),
        .sender_email = raw_text(arguments, "senderEmail", ""),
        .snippet = raw_text(arguments, "snippet", ""),
        .source = "Gmail",
        .thread_id = raw_text(arguments, "threadId", *source_id),
    };

    auto connection = open_agent_database(context.app);
    if (!connection)
        return connection.error();
    // A repeated call for the same thread and kind renews the item instead of adding a second one.
    if (auto stored = upsert_action_item(*connection, context.account_key, item); !stored)
        return stored.error();
    return json { { "ok", true }, { "sourceId", *source_id } }.dump();
}
