/*
 * Opens the connection before deriving the key, so a database that fails to open is reported
 * without the credential store being asked.
 */
#include "store/account_database.hpp"

#include "platform/app_handle.hpp"

Result<AccountDatabase> open_account_database(const AppHandle& app, std::string_view account_id)
{
    auto connection = open_agent_database(app);
    if (!connection)
        return connection.error();
    auto key = derive_account_key(app.credentials, account_id);
    if (!key)
        return key.error();
    return AccountDatabase { std::move(connection).value(), std::move(key).value() };
}
