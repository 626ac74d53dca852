#pragma once

#include "base/enum_table.hpp"
#include "base/result.hpp"
#include "commands/reply_shape.hpp"
#include "store/data_key.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Connection;
struct AppHandle;

// Stored and sent as their texts; reading any other stored text is a failure naming it.
enum class AgentActionItemKind { Review, Approval, Decision, FollowUp, Count };
inline constexpr EnumTable<AgentActionItemKind> action_item_kinds { {
    { AgentActionItemKind::Review, "review" },
    { AgentActionItemKind::Approval, "approval" },
    { AgentActionItemKind::Decision, "decision" },
    { AgentActionItemKind::FollowUp, "follow_up" },
} };
static_assert(is_enum_table(action_item_kinds));
inline constexpr auto action_item_kind_names = enum_names(action_item_kinds);

enum class AgentActionItemStatus { Open, Resolved, Dismissed, Count };
inline constexpr EnumTable<AgentActionItemStatus> action_item_statuses { {
    { AgentActionItemStatus::Open, "open" },
    { AgentActionItemStatus::Resolved, "resolved" },
    { AgentActionItemStatus::Dismissed, "dismissed" },
} };
static_assert(is_enum_table(action_item_statuses));
inline constexpr auto action_item_status_names = enum_names(action_item_statuses);

constexpr BridgeEnum bridge_enum(AgentActionItemKind)
{
    return { "ActionItemKind", action_item_kind_names };
}
constexpr BridgeEnum bridge_enum(AgentActionItemStatus)
{
    return { "ActionItemStatus", action_item_status_names };
}

// Where an item came from as the create-action-item tool gave it, each text as the model wrote it,
// empty when it gave none (the thread falls back to the source id).
struct AgentActionItemDetails {
    std::string sender;
    std::string sender_email;
    std::string snippet;
    std::string source; // "Gmail"
    std::string thread_id;
};
// Sent and stored alike, every key always written; a stored object of other or missing keys is read
// back with what it has (read_record).
constexpr auto reply_fields(const AgentActionItemDetails*)
{
    using D = AgentActionItemDetails;
    return reply_record<D>("AgentActionItemDetails", field("sender", &D::sender),
        field("senderEmail", &D::sender_email), field("snippet", &D::snippet), field("source", &D::source),
        field("threadId", &D::thread_id));
}

// What the agent's create-action-item tool hands over. One account has at most one item per
// (source, source_id, kind): creating it again renews that item.
struct AgentActionItemInput {
    std::string source;
    std::string source_id;
    std::string title; // trimmed before sealing
    std::optional<std::string> subtitle; // trimmed; blank is stored as none
    std::optional<AgentActionItemDetails> metadata;
    std::int64_t priority = 0;
    AgentActionItemKind kind = AgentActionItemKind::Review;
};

struct AgentActionItem {
    std::string id;
    std::string source;
    std::string source_id;
    AgentActionItemKind kind = AgentActionItemKind::Review;
    AgentActionItemStatus status = AgentActionItemStatus::Open;
    std::int64_t priority = 0;
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<AgentActionItemDetails> metadata;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> resolved_at;
};

// Its reply: every key is always written, absent values as null.
constexpr auto reply_fields(const AgentActionItem*)
{
    return reply_record<AgentActionItem>("AgentActionItem", field("id", &AgentActionItem::id),
        field("source", &AgentActionItem::source), field("sourceId", &AgentActionItem::source_id),
        field("kind", &AgentActionItem::kind), field("status", &AgentActionItem::status),
        field("priority", &AgentActionItem::priority), field("title", &AgentActionItem::title),
        field("subtitle", &AgentActionItem::subtitle), field("metadata", &AgentActionItem::metadata),
        field("createdAt", &AgentActionItem::created_at), field("updatedAt", &AgentActionItem::updated_at),
        field("resolvedAt", &AgentActionItem::resolved_at));
}

// Inserts the item open, or renews the account's item with the same source, source id and kind in
// the same statement: it keeps its id and created_at, takes the new fields, and is open again.
Result<void> upsert_action_item(
    Connection& connection, const AccountKey& key, const AgentActionItemInput& input);

// The account's open items, highest priority first, then the most recently updated; at most 100.
// One row that cannot be read fails the whole list; stored details that are no object list as
// empty details.
Result<std::vector<AgentActionItem>> list_open_action_items(Connection& connection, const AccountKey& key);

// Opens its own connection and sets the item's status (resolved or dismissed) with fresh stamps,
// whatever its status was; "Action item not found" when the account has no item with this id.
Result<void> set_action_item_status(const AppHandle& app, std::string_view account_id,
    std::string_view item_id, AgentActionItemStatus status);

// The body of list_agent_action_item: opens the database, derives the key, lists.
Result<std::vector<AgentActionItem>> list_agent_action_item(
    const AppHandle& app, std::string_view account_id);
