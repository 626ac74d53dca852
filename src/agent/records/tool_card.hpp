#pragma once

#include "base/enum_table.hpp"
#include "commands/reply_shape.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a card is of, and so how the page draws it: which summary describe_tool_call writes for a
// call. The catalogue gives each tool its kind; a name it does not hold is `ThreadOnly`.
enum class ToolCardKind {
    ListRules,
    RuleChange,
    ListUnsubscribes,
    CreateUnsubscribe,
    SearchThreads,
    ReadThread,
    ChangeThread,
    LabelThread,
    Draft,
    ActionItem,
    ThreadOnly, // the thread the call names
    Count
};

inline constexpr EnumTable<ToolCardKind> tool_card_kinds { {
    { ToolCardKind::ListRules, "list_rules" },
    { ToolCardKind::RuleChange, "rule_change" },
    { ToolCardKind::ListUnsubscribes, "list_unsubscribes" },
    { ToolCardKind::CreateUnsubscribe, "create_unsubscribe" },
    { ToolCardKind::SearchThreads, "search_threads" },
    { ToolCardKind::ReadThread, "read_thread" },
    { ToolCardKind::ChangeThread, "change_thread" },
    { ToolCardKind::LabelThread, "label_thread" },
    { ToolCardKind::Draft, "draft" },
    { ToolCardKind::ActionItem, "action_item" },
    { ToolCardKind::ThreadOnly, "thread_only" },
} };
static_assert(is_enum_table(tool_card_kinds));
inline constexpr auto tool_card_kind_names = enum_names(tool_card_kinds);
constexpr BridgeEnum bridge_enum(ToolCardKind)
{
    return { "ToolCardKind", tool_card_kind_names };
}

// What a row of a card holds: the page finds a row by it, the card shows its label.
enum class ToolCardRowKey {
    Rules,
    Rule,
    Replaces,
    RuleId,
    Proposal,
    Reason,
    Suggestions,
    Sender,
    Domain,
    Action,
    Suggestion,
    Query,
    Results,
    Subject,
    From,
    Snippet,
    Thread,
    Labels,
    To,
    Cc,
    Bcc,
    Body,
    Item,
    Kind,
    Count
};

struct ToolCardRowName {
    ToolCardRowKey value;
    std::string_view name;
    std::string_view label; // as the card shows it
};

inline constexpr EnumTable<ToolCardRowKey, ToolCardRowName> tool_card_row_keys { {
    { ToolCardRowKey::Rules, "rules", "Rules" },
    { ToolCardRowKey::Rule, "rule", "Rule" },
    { ToolCardRowKey::Replaces, "replaces", "Replaces" },
    { ToolCardRowKey::RuleId, "rule_id", "Rule ID" },
    { ToolCardRowKey::Proposal, "proposal", "Proposal" },
    { ToolCardRowKey::Reason, "reason", "Reason" },
    { ToolCardRowKey::Suggestions, "suggestions", "Suggestions" },
    { ToolCardRowKey::Sender, "sender", "Sender" },
    { ToolCardRowKey::Domain, "domain", "Domain" },
    { ToolCardRowKey::Action, "action", "Action" },
    { ToolCardRowKey::Suggestion, "suggestion", "Suggestion" },
    { ToolCardRowKey::Query, "query", "Query" },
    { ToolCardRowKey::Results, "results", "Results" },
    { ToolCardRowKey::Subject, "subject", "Subject" },
    { ToolCardRowKey::From, "from", "From" },
    { ToolCardRowKey::Snippet, "snippet", "Snippet" },
    { ToolCardRowKey::Thread, "thread", "Thread" },
    { ToolCardRowKey::Labels, "labels", "Labels" },
    { ToolCardRowKey::To, "to", "To" },
    { ToolCardRowKey::Cc, "cc", "Cc" },
    { ToolCardRowKey::Bcc, "bcc", "Bcc" },
    { ToolCardRowKey::Body, "body", "Body" },
    { ToolCardRowKey::Item, "item", "Item" },
    { ToolCardRowKey::Kind, "kind", "Kind" },
} };
static_assert(is_enum_table(tool_card_row_keys));
static_assert(
    [] {
        for (std::size_t i = 0; i < tool_card_row_keys.size(); ++i)
            for (std::size_t j = i + 1; j < tool_card_row_keys.size(); ++j)
                if (tool_card_row_keys[i].label == tool_card_row_keys[j].label)
                    return false;
        return true;
    }(),
    "each row label names one key");
inline constexpr auto tool_card_row_key_names = enum_names(tool_card_row_keys);
constexpr BridgeEnum bridge_enum(ToolCardRowKey)
{
    return { "ToolCardRowKey", tool_card_row_key_names };
}

// A row's label is its key's: written with the row, never held apart from it.
struct ToolCardRow {
    ToolCardRowKey key = ToolCardRowKey::Thread;
    std::string value;
};

// A row as any writer stored it, for read_record: its key by name or, from a writer that stored
// only the label, the key that label is shown for; a row with neither, or no text value, is dropped.
bool read_stored_record(const nlohmann::json& from, ToolCardRow& row);
constexpr auto reply_fields(const ToolCardRow*)
{
    return reply_record<ToolCardRow>("ToolCardRow", field("key", &ToolCardRow::key),
        computed(
            "label", +[](const ToolCardRow& row) { return enum_row(tool_card_row_keys, row.key).label; }),
        field("value", &ToolCardRow::value));
}

// The card of one tool call: what tool cards, approval cards and the activity list show of it,
// described once by the tools (agent/tools/preview.hpp) and carried with the call (the approval
// request, the tool's start and completion, its stored message and activity entry). The page adds
// only what it alone knows (thread records it has loaded, label names) and draws it. Every text member
// may be absent; `rows` holds only rows with a value, in the order the card shows them.
struct ToolCard {
    std::optional<std::string> action_url;
    std::optional<std::string> domain;
    ToolCardKind kind = ToolCardKind::ThreadOnly;
    std::optional<std::string> primary;
    // Whether `primary` only names the thread ("Thread 18c2…") because nothing told its subject:
    // the page puts the subject in its place once it knows it.
    bool primary_is_placeholder = false;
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
        field("kind", &C::kind), field("primary", &C::primary),
        field("primaryIsPlaceholder", &C::primary_is_placeholder), field("rows", &C::rows),
        field("secondary", &C::secondary), field("sender", &C::sender),
        field("senderEmail", &C::sender_email), field("subject", &C::subject),
        field("threadId", &C::thread_id), field("unsubscribeAction", &C::unsubscribe_action),
        field("unsubscribeId", &C::unsubscribe_id), field("unsubscribeUrl", &C::unsubscribe_url));
}

// The one writer of a card, by its fields above.
nlohmann::ordered_json to_reply_json(const ToolCard& card);
