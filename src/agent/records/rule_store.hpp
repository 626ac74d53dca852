#pragma once

#include "base/result.hpp"
#include "store/data_key.hpp"

#include <string>
#include <string_view>
#include <vector>

class Connection;

// One active row of `agent_rule` with its text opened. Nothing in the program inserts these rows;
// they are read, get new texts from approved updates, and may be disabled (then never read again).
struct StoredAgentRule {
    std::string id;
    std::string text;
    std::string created_at;
    std::string updated_at;
};

// Whether the account has an active rule row with this id.
Result<bool> is_rule_active(Connection& connection, const AccountKey& key, std::string_view rule_id);

// The account's active rule rows, oldest first by creation; one row that cannot be read or opened
// fails the whole list.
Result<std::vector<StoredAgentRule>> list_active_rules(Connection& connection, const AccountKey& key);
