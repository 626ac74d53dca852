#pragma once

#include "base/result.hpp"
#include "commands/reply_shape.hpp"
#include "store/data_key.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Connection;
struct AppHandle;

// One agent conversation as callers and the page see it (the title opened).
struct AgentChat {
    std::string id;
    std::string title;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> last_message_at;
    std::optional<std::string> archived_at;
};

// Its reply: absent values as null.
constexpr auto reply_fields(const AgentChat*)
{
    return reply_record<AgentChat>("AgentChat", field("id", &AgentChat::id),
        field("title", &AgentChat::title), field("createdAt", &AgentChat::created_at),
        field("updatedAt", &AgentChat::updated_at), field("lastMessageAt", &AgentChat::last_message_at),
        field("archivedAt", &AgentChat::archived_at));
}

inline constexpr std::string_view default_chat_title = "New chat";

// Succeeds when the account owns a chat with this id; "Chat not found" for a missing chat and for
// another account's alike.
Result<void> ensure_chat_owned(Connection& connection, const AccountKey& key, std::string_view chat_id);

// Succeeds when `message_id` is a message of `chat_id`, else "Message not found". Entry points that
// log against a caller's chat and message check both with this after ensure_chat_owned.
Result<void> ensure_message_in_chat(
    Connection& connection, std::string_view chat_id, std::string_view message_id);

// The account's chat (archived ones too), or "Chat not found".
Result<AgentChat> get_chat(Connection& connection, const AccountKey& key, std::string_view chat_id);

// A new chat titled with the trimmed `title`, or "New chat" when it is absent or blank (no length
// limit); created and updated now, no message yet.
Result<AgentChat> insert_chat(
    Connection& connection, const AccountKey& key, std::optional<std::string_view> title);

// The title a message's text gives: its words joined by single spaces, cut to 64 characters plus
// "..." when longer, "New chat" when empty.
std::string chat_title_from_content(std::string_view content);

// Command bodies; each opens its own connection and derives the account key first.

// The account's chats that are not archived, latest message (else last change) first.
Result<std::vector<AgentChat>> list_chat(const AppHandle& app, std::string_view account_id);
Result<AgentChat> create_chat_record(
    const AppHandle& app, std::string_view account_id, std::optional<std::string_view> title);
// Checks the title before the database opens ("Chat title cannot be empty"); never moves lastMessageAt.
Result<AgentChat> rename_chat(
    const AppHandle& app, std::string_view account_id, std::string_view chat_id, std::string_view title);
// Deletes the chat and, through the foreign key, its messages; activity keeps its rows unlinked.
Result<void> delete_chat(const AppHandle& app, std::string_view account_id, std::string_view chat_id);
