/*
 * Keeps an account's chats as rows whose titles are encrypted with the account's data key, and
 * returns them with the title opened. Functions that take an AppHandle open the account's records
 * and work with the connection and key found there; those that take a Connection run on one the
 * caller already has. Statements that pick a chat by id also match account_key, so another
 * account's id behaves like a missing one.
 */
#include "agent/records/chat.hpp"

#include "agent/records/account_records.hpp"
#include "base/text.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/ids_time.hpp"
#include "store/row_values.hpp"

namespace {

// Counted in Unicode scalars, not bytes, and without the three dots added after a cut.
constexpr std::size_t title_scalar_limit = 64;

// Columns id, title_nonce, title_ciphertext, created_at, updated_at, last_message_at, archived_at.
Result<AgentChat> read_chat_row(const Row& row, const AccountKey& key)
{
    // Columns are taken by position, so both selects that use this reader must list the same seven
    // in the same order.
    RowValues columns(row);
    AgentChat chat { columns.text(0), {}, {}, {}, {}, {} };
    EncryptedValue title { columns.blob(1), columns.blob(2) };
    chat.created_at = columns.text(3);
    chat.updated_at = columns.text(4);
    chat.last_message_at = columns.optional_text(5);
    chat.archived_at = columns.optional_text(6);
    // One check after the last column covers all the reads above, and it comes before decryption
    // so that a nonce or ciphertext that failed to read is never used.
    if (columns.failure())
        return *columns.failure();
    auto opened = decrypt_string(key.data_key, title, seal_label::chat_title);
    if (!opened)
        return opened.error();
    chat.title = std::move(*opened);
    return chat;
}

}

Result<void> ensure_chat_owned(Connection& connection, const AccountKey& key, std::string_view chat_id)
{
    // Only the row's existence matters, so the callback reads nothing. The result has two layers:
    // an error means the query failed, while false means no row matched.
    auto found = connection.read_first_row("select id from chat where account_key = ?1 and id = ?2",
        { key.text, chat_id }, [](const Row&) -> Result<void> { return {}; });
    if (!found)
        return found.error();
    if (!*found)
        return Error { "Chat not found" };
    return {};
}

Result<void> ensure_message_in_chat(
    Connection& connection, std::string_view chat_id, std::string_view message_id)
{
    // This query does not look at the account, so a match says nothing about ownership unless
    // ensure_chat_owned has accepted chat_id first.
    auto found = connection.read_first_row("select id from message where id = ?1 and chat_id = ?2",
        { message_id, chat_id }, [](const Row&) -> Result<void> { return {}; });
    if (!found)
        return found.error();
    if (!*found)
        return Error { "Message not found" };
    return {};
}

Result<AgentChat> get_chat(Connection& connection, const AccountKey& key, std::string_view chat_id)
{
    auto chat = connection.query_optional_row<AgentChat>(
        "select id, title_nonce, title_ciphertext, created_at, updated_at, last_message_at, archived_at "
        "from chat where account_key = ?1 and id = ?2",
        { key.text, chat_id }, [&](const Row& row) { return read_chat_row(row, key); });
    // A failed query or unreadable row returns its own error here; an empty optional below means
    // that no row matched.
    if (!chat)
        return chat.error();
    if (!chat->has_value())
        return Error { "Chat not found" };
    return std::move(**chat);
}

Result<AgentChat> insert_chat(
    Connection& connection, const AccountKey& key, std::optional<std::string_view> title)
{
    auto id = new_record_id(connection.clock(), "chat");
    auto stamp = now_timestamp_text(connection.clock());
    auto trimmed = title ? trim_white_space(*title) : std::string_view {};
    // "  Trip  " is stored as "Trip", while "   " trims to nothing and is stored as "New chat".
    // The text is copied because it is both encrypted and returned.
    std::string stored_title(trimmed.empty() ? default_chat_title : trimmed);
    auto sealed = encrypt_text(key.data_key, stored_title);
    if (!sealed)
        return sealed.error();
    // ?5 is used twice, so created_at and updated_at start out equal. The returned chat is built
    // from these same values without reading the row back.
    auto inserted = connection.execute("insert into chat (id, account_key, title_nonce, title_ciphertext, "
                                       "created_at, updated_at) values (?1, ?2, ?3, ?4, ?5, ?5)",
        { id, key.text, sealed->nonce, sealed->ciphertext, stamp });
    if (!inserted)
        return inserted.error();
    return AgentChat { std::move(id), std::move(stored_title), stamp, stamp, std::nullopt, std::nullopt };
}

std::string chat_title_from_content(std::string_view content)
{
    auto words = collapse_white_space(content);
    if (words.empty())
        return std::string(default_chat_title);
    // Exactly 64 scalars are kept whole; 65 become the first 64 plus "...", 67 in all. Cutting by
    // scalars keeps a multi-byte UTF-8 character from being split.
    if (count_scalars(words) > title_scalar_limit)
        return std::string(first_scalars(words, title_scalar_limit)) + "...";
    return words;
}

Result<std::vector<AgentChat>> list_chat(const AppHandle& app, std::string_view account_id)
{
    auto database = open_account_records(app, account_id);
    if (!database)
        return database.error();
    // These names refer into database, which must stay alive while they are used.
    auto& [connection, key] = *database;
    // A chat without messages sorts by its last change: changed at 12:00, it comes before one
    // whose last message was at 11:00, even if that one was renamed at 13:00. Equal times fall
    // back to the newer creation.
    return connection.collect<AgentChat>(
        "select id, title_nonce, title_ciphertext, created_at, updated_at, "
        "last_message_at, archived_at from chat "
        "where account_key = ?1 and archived_at is null "
        "order by coalesce(last_message_at, updated_at) desc, created_at desc",
        { key.text }, [&](const Row& row) { return read_chat_row(row, key); });
}

Result<AgentChat> create_chat_record(
    const AppHandle& app, std::string_view account_id, std::optional<std::string_view> title)
{
    auto database = open_account_records(app, account_id);
    if (!database)
        return database.error();
    return insert_chat(database->connection, database->key, title);
}

Result<AgentChat> rename_chat(
    const AppHandle& app, std::string_view account_id, std::string_view chat_id, std::string_view title)
{
    auto trimmed = trim_white_space(title);
    if (trimmed.empty())
        return Error { "Chat title cannot be empty" };
    auto database = open_account_records(app, account_id, chat_id);
    if (!database)
        return database.error();
    auto& [connection, key] = *database;
    // Encrypting gives a nonce and ciphertext that belong together, so the update writes both in
    // one statement; a title could not be opened with the nonce of another.
    auto sealed = encrypt_text(key.data_key, trimmed);
    if (!sealed)
        return sealed.error();
    auto stamp = now_timestamp_text(connection.clock());
    auto updated = connection.execute("update chat set title_nonce = ?1, title_ciphertext = ?2, updated_at = "
                                      "?3 where account_key = ?4 and id = ?5",
        { sealed->nonce, sealed->ciphertext, stamp, key.text, chat_id });
    if (!updated)
        return updated.error();
    // Reading the row back returns the fields the update did not touch, such as last_message_at,
    // and gives "Chat not found" if no row matched.
    return get_chat(connection, key, chat_id);
}

Result<void> delete_chat(const AppHandle& app, std::string_view account_id, std::string_view chat_id)
{
    auto database = open_account_records(app, account_id, chat_id);
    if (!database)
        return database.error();
    auto& [connection, key] = *database;
    auto deleted
        = connection.execute("delete from chat where account_key = ?1 and id = ?2", { key.text, chat_id });
    if (!deleted)
        return deleted.error();
    return {};
}
