#pragma once

#include "agent/records/activity_details.hpp"
#include "base/enum_table.hpp"
#include "base/result.hpp"
#include "commands/reply_shape.hpp"
#include "store/data_key.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Connection;
struct AppHandle;

// What an activity entry records; stored and sent as its snake_case text.
enum class AgentActivityKind {
    AgentRun,
    ChatMessage,
    PermissionCheck,
    ToolCall,
    GmailAction,
    GmailRead,
    Error,
    Count
};

// Outcome or state of an entry; every status but queued and running is finished.
enum class AgentActivityStatus { Queued, Running, Succeeded, Failed, Blocked, Cancelled, Count };

inline constexpr EnumTable<AgentActivityKind> activity_kinds { {
    { AgentActivityKind::AgentRun, "agent_run" },
    { AgentActivityKind::ChatMessage, "chat_message" },
    { AgentActivityKind::PermissionCheck, "permission_check" },
    { AgentActivityKind::ToolCall, "tool_call" },
    { AgentActivityKind::GmailAction, "gmail_action" },
    { AgentActivityKind::GmailRead, "gmail_read" },
    { AgentActivityKind::Error, "error" },
} };
static_assert(is_enum_table(activity_kinds));
inline constexpr auto activity_kind_names = enum_names(activity_kinds);

inline constexpr EnumTable<AgentActivityStatus> activity_statuses { {
    { AgentActivityStatus::Queued, "queued" },
    { AgentActivityStatus::Running, "running" },
    { AgentActivityStatus::Succeeded, "succeeded" },
    { AgentActivityStatus::Failed, "failed" },
    { AgentActivityStatus::Blocked, "blocked" },
    { AgentActivityStatus::Cancelled, "cancelled" },
} };
static_assert(is_enum_table(activity_statuses));
inline constexpr auto activity_status_names = enum_names(activity_statuses);

constexpr BridgeEnum bridge_enum(AgentActivityKind)
{
    return { "ActivityKind", activity_kind_names };
}
constexpr BridgeEnum bridge_enum(AgentActivityStatus)
{
    return { "ActivityStatus", activity_status_names };
}

// One entry of the append-only log as callers and the page see it.
struct AgentActivity {
    std::string id;
    std::optional<std::string> chat_id;
    std::optional<std::string> message_id;
    AgentActivityKind kind = AgentActivityKind::AgentRun;
    AgentActivityStatus status = AgentActivityStatus::Queued;
    std::string summary;
    std::optional<AgentActivityDetails> metadata; // none for an entry stored without details
    std::string created_at;
    std::optional<std::string> completed_at;
};

constexpr auto reply_fields(const AgentActivity*)
{
    return reply_record<AgentActivity>("AgentActivity", field("id", &AgentActivity::id),
        field("chatId", &AgentActivity::chat_id), field("messageId", &AgentActivity::message_id),
        field("kind", &AgentActivity::kind), field("status", &AgentActivity::status),
        field("summary", &AgentActivity::summary), field("metadata", &AgentActivity::metadata),
        field("createdAt", &AgentActivity::created_at), field("completedAt", &AgentActivity::completed_at));
}

// Adds one entry with one insert on the caller's connection: summary sealed, details sealed when
// given (stored_json; std::nullopt stores two NULLs), completed now when the status is finished. The chat and
// message ids are only checked to exist (foreign keys): entry points that take them from a caller check
// ownership first (ensure_chat_owned, ensure_message_in_chat).
Result<void> insert_agent_activity(Connection& connection, const AccountKey& key,
    std::optional<std::string_view> chat_id, std::optional<std::string_view> message_id,
    AgentActivityKind kind, AgentActivityStatus status, std::string_view summary,
    const std::optional<AgentActivityDetails>& details);

// The account's newest 1000 entries (of one owned chat when `chat_id` is given), newest first.
// An entry that cannot be read (damaged, or larger than a read takes) lists in its place as a failed
// error entry "Activity entry could not be read" with the error why, keeping its id, chat, message
// and stamp; the rest of the list is read as usual. Stored details of any writer are rebuilt into
// the record (details_of_stored).
Result<std::vector<AgentActivity>> list_agent_activity(
    const AppHandle& app, std::string_view account_id, std::optional<std::string_view> chat_id);
