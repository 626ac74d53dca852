#pragma once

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

// Who wrote a message; stored and sent as "user", "assistant", "system" or "tool".
enum class AgentMessageRole { User, Assistant, System, Tool, Count };

struct AgentMessageRoleRow {
    AgentMessageRole value;
    std::string_view name;
    // How the prompt's transcript heads the role's messages.
    std::string_view prompt_label;
};

inline constexpr EnumTable<AgentMessageRole, AgentMessageRoleRow> message_roles { {
    { AgentMessageRole::User, "user", "User" },
    { AgentMessageRole::Assistant, "assistant", "Assistant" },
    { AgentMessageRole::System, "system", "System" },
    { AgentMessageRole::Tool, "tool", "Tool" },
} };
static_assert(is_enum_table(message_roles));

// The role names in declaration order (what the argument reader accepts).
inline constexpr auto message_role_names = enum_names(message_roles);

constexpr BridgeEnum bridge_enum(AgentMessageRole)
{
    return { "MessageRole", message_role_names };
}

// The role of a stored row; "Unknown message role: {text}" for anything but a role's name.
Result<AgentMessageRole> parse_message_role(std::string_view text);

// One chat message as callers and the page see it. `parts` is the stored JSON value whole (object
// keys in ascending order); `content` is message_text_from_parts of it.
struct AgentMessage {
    std::string id;
    std::string chat_id;
    AgentMessageRole role = AgentMessageRole::User;
    std::string content;
    nlohmann::json parts;
    std::string created_at;
};

constexpr auto reply_fields(const AgentMessage*)
{
    return reply_record<AgentMessage>("AgentMessage", field("id", &AgentMessage::id),
        field("chatId", &AgentMessage::chat_id), field("role", &AgentMessage::role),
        field("content", &AgentMessage::content), field("parts", &AgentMessage::parts),
        field("createdAt", &AgentMessage::created_at));
}

// The texts of the parts joined by line feeds: a "text" part gives its text, a "tool_call" part its
// summary, else its tool name; "" when the parts are no array or the joined text is blank.
std::string message_text_from_parts(const nlohmann::json& parts);

// The most text an assistant message keeps: 1 MiB of UTF-8, far below what one stored row may be
// read back at, so one runaway reply cannot make its chat unreadable.
inline constexpr std::size_t max_assistant_text_bytes = 1024 * 1024;

// An assistant's text as it is stored: unchanged up to max_assistant_text_bytes; past it, cut on a
// character boundary and followed by a blank line and "[reply cut: N more characters]", N counting
// the Unicode scalar values left out.
std::string cut_assistant_text(std::string_view text);

// Stores a message of parts in the account's chat `chat_id`, or in a new chat titled from the
// title content (else the message's text) when there is none; stamps the chat, retitles it from its
// first message when that is the user's, and logs a chat_message entry. Not one transaction: each
// step stands on its own, so after a failure the message may already be stored; never retry it.
Result<AgentMessage> append_message(Connection& connection, const AccountKey& key,
    std::optional<std::string_view> chat_id, AgentMessageRole role, const nlohmann::json& parts,
    std::optional<std::string_view> title_content);

// append_message of one text part holding the trimmed `content` ("Message cannot be empty" when
// blank); an assistant's text passes through cut_assistant_text.
Result<AgentMessage> add_text_message(Connection& connection, const AccountKey& key,
    std::optional<std::string_view> chat_id, AgentMessageRole role, std::string_view content);

// Replaces the whole parts value of one message of the chat and returns it as read back; no stamp
// moves and no activity is logged. "Chat not found" or "Message not found".
Result<AgentMessage> update_message_parts(Connection& connection, const AccountKey& key,
    std::string_view chat_id, std::string_view message_id, const nlohmann::json& parts);

// Every message of the account's chat, oldest first (equal stamps in insertion order); opens its
// own connection. "Chat not found" for a chat the account does not own. A stored message that cannot
// be read (damaged, or larger than a read takes) lists in its place as a note from the assistant
// (from the user when it was theirs), "[message could not be read: {why}]", with its id and stamp.
Result<std::vector<AgentMessage>> list_message(
    const AppHandle& app, std::string_view account_id, std::string_view chat_id);

// Command bodies: open the database and derive the key, then add_text_message / append_message.
Result<AgentMessage> add_message(const AppHandle& app, std::string_view account_id,
    std::optional<std::string_view> chat_id, AgentMessageRole role, std::string_view content);
Result<AgentMessage> add_message_parts(const AppHandle& app, std::string_view account_id,
    std::optional<std::string_view> chat_id, AgentMessageRole role, const nlohmann::json& parts,
    std::optional<std::string_view> title_content);
