#pragma once

#include "base/result.hpp"
#include "store/account_database.hpp"

#include <optional>
#include <string_view>

struct AppHandle;

// What every call on an account's agent records starts with: the store on a connection of its own
// and the account's key (open_account_database); for a call about one chat, that chat checked to be
// the account's ("Chat not found" otherwise), so no caller reads or changes another account's chat.
// The first failure's text.
Result<AccountDatabase> open_account_records(const AppHandle& app, std::string_view account_id,
    std::optional<std::string_view> chat_id = std::nullopt);
