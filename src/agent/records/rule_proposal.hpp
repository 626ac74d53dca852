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

class Connection;

// What a proposal asks for; stored as its text.
enum class AgentRuleOperation { Create, Update, Disable, Count };
inline constexpr EnumTable<AgentRuleOperation> agent_rule_operations { {
    { AgentRuleOperation::Create, "create" },
    { AgentRuleOperation::Update, "update" },
    { AgentRuleOperation::Disable, "disable" },
} };
static_assert(is_enum_table(agent_rule_operations));
inline constexpr auto agent_rule_operation_names = enum_names(agent_rule_operations);
constexpr BridgeEnum bridge_enum(AgentRuleOperation)
{
    return { "RuleOperation", agent_rule_operation_names };
}

// A proposal's status texts: pending when stored, then approved or rejected, once.
inline constexpr std::string_view rule_proposal_approved = "approved";
inline constexpr std::string_view rule_proposal_rejected = "rejected";

// A pending proposal as stored: its rule id is set only when it named an active rule of the account
// when the proposal was made.
struct PendingRuleProposal {
    AgentRuleOperation operation = AgentRuleOperation::Create;
    std::optional<std::string> rule_id;
    std::optional<std::string> text;
};

// All operations run on the caller's connection with no transaction, and every status change is
// made only while the proposal is still pending.

// Stores a pending proposal from a proposing tool call's arguments (`text`, `reason`, `ruleId`:
// JSON strings, trimmed, blank counts as absent) and returns its new `ruleprop` id. Arguments are
// checked before anything is read or written.
Result<std::string> create_rule_proposal(Connection& connection, const AccountKey& key,
    std::optional<std::string_view> chat_id, std::optional<std::string_view> message_id,
    AgentRuleOperation operation, const nlohmann::json& arguments);

// The pending proposal with this id; "Rule proposal is no longer pending." when the account has none.
Result<PendingRuleProposal> load_pending_rule_proposal(
    Connection& connection, const AccountKey& key, std::string_view proposal_id);

// Resolves a pending proposal as `status` (approved or rejected), stamping updated_at and resolved_at.
Result<void> set_rule_proposal_status(
    Connection& connection, const AccountKey& key, std::string_view proposal_id, std::string_view status);

// Rejects a pending proposal: {"ok":true,"proposalId":…,"status":"rejected"}.
Result<std::string> reject_rule_proposal(
    Connection& connection, const AccountKey& key, std::string_view proposal_id);

// Applies an update or disable proposal to its rule row (an edited, non-blank `text` in `arguments`
// wins over the stored one) and then marks it approved. The result text has its keys sorted:
// {"ok":true,"operation":"update","ruleId":…,"text":…} or {"ok":true,"operation":"disable","ruleId":…}.
// Create proposals change the configuration's own rule list, which is not this store's to write:
// they are refused with "Unknown rule proposal operation." and nothing is written.
Result<std::string> approve_rule_proposal(Connection& connection, const AccountKey& key,
    std::string_view proposal_id, const nlohmann::json& arguments);
