#pragma once

#include "agent/records/agent_config.hpp"
#include "base/result.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct AgentToolContext;
struct AppHandle;

// The runners of list_rules and of the approved rule changes (create_rule, update_rule,
// disable_rule, whose arguments carry the `proposalId` the executor stored). A change is applied to
// the configuration's own rule list, or handed to the rule store when the proposal names a stored
// rule; its proposal is approved only once the change is saved. One account's changes run one at a
// time. Blocking (SQLite); the output text or one error text.
Result<std::string> execute_rule_tool(
    const AgentToolContext& context, std::string_view tool, const nlohmann::json& arguments);

// The text of the rule `rule_id` names as the store holds it, where a change of it would land: an
// active stored rule row, else the stored configuration's own rules (the context's when none is
// stored). None when the account has no such rule. Blocking (SQLite).
Result<std::optional<std::string>> current_rule_text(
    const AgentToolContext& context, std::string_view rule_id);

// Writes `rules`, normalised, as the stored configuration's own rule list (updatedAt now) and
// returns the record written. "Configure the agent before changing rules." without one.
Result<AgentConfig> replace_config_rules(
    const AppHandle& app, std::string_view account_id, const std::vector<AgentRule>& rules);
