#pragma once

#include "commands/reply_shape.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

struct ToolCardRow {
    std::string label;
    std::string value;
};
constexpr auto reply_fields(const ToolCardRow*)
{
    return reply_record<ToolCardRow>(
        "ToolCardRow", field("label", &ToolCardRow::label), field("value", &ToolCardRow::value));
}

// The card of one tool call: what tool cards, approval cards and the activity list show of it,
// described once by the tools (agent/tools/preview.hpp) and carried with the call (the approval
// request, the tool's start and completion, its stored message and activity entry). The page adds
// only what it alone knows (thread records it has loaded, label names) and draws it. Every member
// may be absent; `rows` holds only rows with a value, in the order the card shows them.
struct ToolCard {
    std::optional<std::string> action_url;
    std::optional<std::string> domain;
    std::optional<std::string> primary;
    std::vector<ToolCardRow> rows;
    std::optional<std::string> secondary;
    std::optional<std::string> sender;
    std::optional<std::string> sender_email;
    std::optional<std::string> subject;
    std::optional<std::string> thread_id;
    std::optional<std::string> unsubscribe_action;
    std::optional<std::string> unsubscribe_id;
    std::optional<std::string> unsubscribe_url;
};
// Stored with messages and activity, so a stored format: every key is always written, in this
// order, absent values as null.
constexpr auto reply_fields(const ToolCard*)
{
    using C = ToolCard;
    return reply_record<C>("ToolCard", field("actionUrl", &C::action_url), field("domain", &C::domain),
        field("primary", &C::primary), field("rows", &C::rows), field("secondary", &C::secondary),
        field("sender", &C::sender), field("senderEmail", &C::sender_email), field("subject", &C::subject),
        field("threadId", &C::thread_id), field("unsubscribeAction", &C::unsubscribe_action),
        field("unsubscribeId", &C::unsubscribe_id), field("unsubscribeUrl", &C::unsubscribe_url));
}

// The one writer of a card, by its fields above.
nlohmann::ordered_json to_reply_json(const ToolCard& card);
