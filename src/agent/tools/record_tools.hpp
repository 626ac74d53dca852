#pragma once

#include "base/result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

struct AgentToolContext;

// The runners of the tools that read and write the agent's own records. Each opens its own
// connection; blocking (SQLite). The output text (compact JSON) or one error text.

// list_unsubscribes (by `status`, trimmed, "pending" when blank) and create_unsubscribe.
Result<std::string> execute_unsubscribe_tool(
    const AgentToolContext& context, std::string_view tool, const nlohmann::json& arguments);

// tallowmere_create_action_item: creates or renews the account's item for (gmail, sourceId, kind).
Result<std::string> execute_action_item_tool(
    const AgentToolContext& context, const nlohmann::json& arguments);
