#pragma once

#include "base/result.hpp"
#include "store/data_key.hpp"
#include "store/db.hpp"

#include <string_view>

struct AppHandle;

// What a command body of the agent store starts with: its own connection and the account's key.
struct AccountDatabase {
    Connection connection;
    AccountKey key;
};

// open_agent_database, then derive_account_key for `account_id`; the first failure's text.
Result<AccountDatabase> open_account_database(const AppHandle& app, std::string_view account_id);
