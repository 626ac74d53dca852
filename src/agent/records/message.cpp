/*
 * Stores chat messages as encrypted JSON parts and reads them back. Both add commands end in
 * append_message, which settles the chat, seals and inserts the parts, stamps the chat and logs
 * the activity, in that order. Both readers, list_message and update_message_parts, go through
 * read_message_columns, which decrypts the parts and works out the plain text from them again,
 * since the message row has no column for that text.
 */
#include "agent/records/message.hpp"

#include "agent/records/account_records.hpp"
#include "agent/records/activity.hpp"
#include "agent/records/chat.hpp"
#include "base/text.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/ids_time.hpp"
#include "store/row_values.hpp"

namespace {

// The text one element of the parts contributes, if any.
std::optional<std::string> part_text(const nlohmann::json& part)
{
    if (!part.is_object())
        return std::nullopt;
    auto type = part.find("type");
    if (type == part.end() || !type->is_string())
        return std::nullopt;
    // A missing or non-string member gives no value, which differs from an empty string:
    // message_text_from_parts skips the first but joins the second.
    auto string_member = [&](const char* name) -> std::optional<std::string> {
        auto member = part.find(name);
        if (member == part.end() || !member->is_string())
            return std::nullopt;
        return member->get<std::string>();
    };
    if (*type == "text")
        return string_member("text");
    if (*type == "tool_call") {
        // A summary that is present wins even when it is empty;
        // {"type":"tool_call","tool":"search"} has none and gives "search".
        if (auto summary = string_member("summary"))
            return summary;
        return string_member("tool");
    }
    return std::nullopt;
}

// Columns role, parts_nonce, parts_ciphertext, created_at of one message row.
Result<AgentMessage> read_message_columns(
    const Row& row, const DataKey& key, std::string id, std::string_view chat_id, int first_column)
{
    // first_column is 0 for update_message_parts and 1 for list_message, whose select puts the id
    // first.
    RowValues columns(row);
    auto role_text = columns.text(first_column);
    EncryptedValue parts { columns.blob(first_column + 1), columns.blob(first_column + 2) };
    auto created_at = columns.text(first_column + 3);
    // One check covers the four reads above and has to come before their values are used.
    if (columns.failure())
        return *columns.failure();
    auto opened = decrypt_json(key, parts, seal_label::chat_message_parts);
    if (!opened)
        return opened.error();
    auto role = parse_message_role(role_text);
    if (!role)
        return role.error();
    // Must run before the return statement, which moves the decrypted parts away.
    auto content = message_text_from_parts(*opened);
    return AgentMessage { std::move(id), std::string(chat_id), *role, std::move(content), std::move(*opened),
        std::move(created_at) };
}

// The stand-in for a row read_message_columns refused. A tool or system role would hide it on the
// page (no tool part, a status line), so only the user's own message keeps its speaker.
AgentMessage unreadable_message(const Row& row, std::string_view chat_id, const Error& why)
{
    // The column numbers fit the select in list_message. This returns a plain message and not a
    // Result, so a further read problem here cannot fail the whole list.
    RowValues columns(row);
    auto id = columns.text(0);
    auto role = parse_message_role(columns.text(1));
    auto created_at = columns.text(4);
    std::string note = "[message could not be read: " + why.message + "]";
    nlohmann::json parts = nlohmann::json::array({ { { "type", "text" }, { "text", note } } });
    // A role that cannot be parsed also falls to Assistant.
    return AgentMessage { std::move(id), std::string(chat_id),
        role && *role == AgentMessageRole::User ? AgentMessageRole::User : AgentMessageRole::Assistant, note,
        std::move(parts), std::move(created_at) };
}

}

std::string cut_assistant_text(std::string_view text)
{
    auto kept = first_bytes_whole(text, max_assistant_text_bytes);
    if (kept.size() == text.size())
        return std::string(text);
    // The note is added on top of the kept bytes, so a cut text can be slightly longer than the
    // limit. An ASCII reply of 1,048,586 bytes keeps 1,048,576 and reports 10 more characters.
    auto left_out = count_scalars(text.substr(kept.size()));
    return std::string(kept) + "\n\n[reply cut: " + std::to_string(left_out) + " more characters]";
}

Result<AgentMessageRole> parse_message_role(std::string_view text)
{
    if (auto role = parse_enum(message_roles, text))
        return *role;
    return Error { "Unknown message role: " + std::string(text) };
}

std::string message_text_from_parts(const nlohmann::json& parts)
{
    if (!parts.is_array())
        return {};
    std::string joined;
    // A flag is used because joined may still be empty after a part was added: the texts "" and
    // "a" must give a line feed and then "a".
    bool first = true;
    for (const auto& part : parts) {
        auto text = part_text(part);
        if (!text)
            continue;
        if (!first)
            joined += '\n';
        joined += *text;
        first = false;
    }
    // Only a wholly blank result is dropped; otherwise the outer white space of the texts is kept.
    if (trim_white_space(joined).empty())
        return {};
    return joined;
}

Result<AgentMessage> append_message(Connection& connection, const AccountKey& key,
    std::optional<std::string_view> chat_id, AgentMessageRole role, const nlohmann::json& parts,
    std::optional<std::string_view> title_content)
{
    auto content = message_text_from_parts(parts);
    // Refused before anything is written, so no chat is created for it. Parts of unknown types
    // count as empty too, because they contribute no text.
    if (trim_white_space(content).empty())
        return Error { "Message cannot be empty" };
    auto trimmed_title = title_content ? trim_white_space(*title_content) : std::string_view {};
    // This view may point into content, so content must stay in place until the title has been
    // made; it is moved only in the final return.
    std::string_view title_source = trimmed_title.empty() ? std::string_view(content) : trimmed_title;

    // Without a chat id a new chat is inserted here, before the parts are sealed, so it remains if
    // a later step fails. A given chat must pass the ownership check before it is loaded.
    auto chat = [&]() -> Result<AgentChat> {
        if (!chat_id)
            return insert_chat(connection, key, chat_title_from_content(title_source));
        if (auto owned = ensure_chat_owned(connection, key, *chat_id); !owned)
            return owned.error();
        return get_chat(connection, key, *chat_id);
    }();
    if (!chat)
        return chat.error();

    auto id = new_record_id(connection.clock(), "msg");
    // The same stamp goes into the message and both chat columns, so the chat's last_message_at
    // equals the message's created_at.
    auto stamp = now_timestamp_text(connection.clock());
    auto sealed = encrypt_json(key.data_key, parts);
    if (!sealed)
        return sealed.error();
    auto inserted = connection.execute("insert into message (id, chat_id, role, parts_nonce, "
                                       "parts_ciphertext, created_at) values (?1, ?2, ?3, ?4, ?5, ?6)",
        { id, chat->id, name_of(message_roles, role), sealed->nonce, sealed->ciphertext, stamp });
    if (!inserted)
        return inserted.error();

    // A chat follows its first message when the user wrote it, whatever title it was created with.
    bool retitle = false;
    if (role == AgentMessageRole::User) {
        // Counted after the insert, so 1 means the new message is the only one. If an assistant
        // message came first, the user's message makes it 2 and the title stays.
        auto count = connection.query_row<std::int64_t>("select count(*) from message where chat_id = ?1",
            { chat->id }, [](const Row& row) { return row.integer(0); });
        if (!count)
            return count.error();
        retitle = *count == 1;
    }
    Result<std::int64_t> stamped = std::int64_t {};
    if (retitle) {
        // For a chat created in this call, this seals the same title text again; for an existing
        // empty chat it replaces the old title.
        auto title = encrypt_text(key.data_key, chat_title_from_content(title_source));
        if (!title)
            return title.error();
        stamped = connection.execute("update chat set title_nonce = ?1, title_ciphertext = ?2, updated_at = "
                                     "?3, last_message_at = ?3 where id = ?4",
            { title->nonce, title->ciphertext, stamp, chat->id });
    } else {
        stamped = connection.execute(
            "update chat set updated_at = ?1, last_message_at = ?1 where id = ?2", { stamp, chat->id });
    }
    if (!stamped)
        return stamped.error();

    // Comes last because the entry refers to the chat and message ids. An error here is returned
    // although the message and the chat stamp are already written.
    auto logged = insert_agent_activity(connection, key, chat->id, id, AgentActivityKind::ChatMessage,
        AgentActivityStatus::Succeeded, "Saved local chat message", std::nullopt);
    if (!logged)
        return logged.error();
    // Built from the values at hand, without reading the row back.
    return AgentMessage { std::move(id), chat->id, role, std::move(content), parts, std::move(stamp) };
}

Result<AgentMessage> add_text_message(Connection& connection, const AccountKey& key,
    std::optional<std::string_view> chat_id, AgentMessageRole role, std::string_view content)
{
    auto trimmed = trim_white_space(content);
    if (trimmed.empty())
        return Error { "Message cannot be empty" };
    // The limit applies after trimming and only to the assistant; other roles keep their full
    // text.
    std::string text
        = role == AgentMessageRole::Assistant ? cut_assistant_text(trimmed) : std::string(trimmed);
    nlohmann::json parts = nlohmann::json::array({ { { "type", "text" }, { "text", text } } });
    // The stored text doubles as the title source, so a new chat is titled from the trimmed text.
    return append_message(connection, key, chat_id, role, parts, text);
}

Result<AgentMessage> update_message_parts(Connection& connection, const AccountKey& key,
    std::string_view chat_id, std::string_view message_id, const nlohmann::json& parts)
{
    if (auto owned = ensure_chat_owned(connection, key, chat_id); !owned)
        return owned.error();
    // The update below does not look at how many rows it changed, so a wrong message id has to be
    // caught here.
    if (auto present = ensure_message_in_chat(connection, chat_id, message_id); !present)
        return present.error();
    // Unlike append_message, this accepts parts without any text; content then comes back empty.
    auto sealed = encrypt_json(key.data_key, parts);
    if (!sealed)
        return sealed.error();
    auto updated = connection.execute(
        "update message set parts_nonce = ?1, parts_ciphertext = ?2 where id = ?3 and chat_id = ?4",
        { sealed->nonce, sealed->ciphertext, message_id, chat_id });
    if (!updated)
        return updated.error();
    auto message = connection.query_optional_row<AgentMessage>(
        "select role, parts_nonce, parts_ciphertext, created_at from message where chat_id = ?1 and id = ?2",
        { chat_id, message_id }, [&](const Row& row) {
            return read_message_columns(row, key.data_key, std::string(message_id), chat_id, 0);
        });
    if (!message)
        return message.error();
    // The query can succeed and still find no row, for example if the message was deleted after
    // the check above.
    if (!message->has_value())
        return Error { "Message not found" };
    return std::move(**message);
}

Result<std::vector<AgentMessage>> list_message(
    const AppHandle& app, std::string_view account_id, std::string_view chat_id)
{
    // Passing the chat id lets the opening step refuse a chat of another account; the select below
    // filters by chat alone.
    auto database = open_account_records(app, account_id, chat_id);
    if (!database)
        return database.error();
    auto& [connection, key] = *database;
    return connection.collect<AgentMessage>("select id, role, parts_nonce, parts_ciphertext, created_at from "
                                            "message where chat_id = ?1 order by created_at asc, rowid asc",
        { chat_id }, [&](const Row& row) -> Result<AgentMessage> {
            auto id = row.text(0);
            auto message = id ? read_message_columns(row, key.data_key, std::move(*id), chat_id, 1)
                              : Result<AgentMessage>(id.error());
            // An unreadable id or a failed decryption becomes a note in place of an error, so the
            // remaining messages still get listed.
            if (!message)
                return unreadable_message(row, chat_id, message.error());
            return message;
        });
}

Result<AgentMessage> add_message(const AppHandle& app, std::string_view account_id,
    std::optional<std::string_view> chat_id, AgentMessageRole role, std::string_view content)
{
    // The database object has to live until the call below returns, because its connection and key
    // are used there.
    auto database = open_account_records(app, account_id);
    if (!database)
        return database.error();
    return add_text_message(database->connection, database->key, chat_id, role, content);
}

Result<AgentMessage> add_message_parts(const AppHandle& app, std::string_view account_id,
    std::optional<std::string_view> chat_id, AgentMessageRole role, const nlohmann::json& parts,
    std::optional<std::string_view> title_content)
{
    auto database = open_account_records(app, account_id);
    if (!database)
        return database.error();
    // Parts go on as they are: the assistant length limit sits in add_text_message and does not
    // apply on this path.
    return append_message(database->connection, database->key, chat_id, role, parts, title_content);
}
