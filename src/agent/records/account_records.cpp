/*
 * Opens an account's database and, when a chat id is given, returns it only after the ownership
 * check on that same connection has passed.
 */
#include "agent/records/account_records.hpp"

#include "agent/records/chat.hpp"

Result<AccountDatabase> open_account_records(
    const AppHandle& app, std::string_view account_id, std::optional<std::string_view> chat_id)
{
    auto database = open_account_database(app, account_id);
    if (!database)
        return database.error();
    if (chat_id) {
        if (auto owned = ensure_chat_owned(database->connection, database->key, *chat_id); !owned)
            return owned.error();
    }
    return database;
}
