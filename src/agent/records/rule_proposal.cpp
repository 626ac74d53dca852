/*
 * Takes a rule proposal from its creation to its approval or rejection. create_rule_proposal
 * checks the arguments and inserts a pending row with its text and reason encrypted.
 * approve_rule_proposal loads that row, changes the rule it names and then resolves the proposal
 * through set_rule_proposal_status; reject_rule_proposal does the last step alone. Every query
 * written here filters by the account key, and the updates also require a status of active for
 * rules or pending for proposals.
 */
#include "agent/records/rule_proposal.hpp"

#include "agent/records/json_members.hpp"
#include "agent/records/rule_store.hpp"
#include "base/text.hpp"
#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/ids_time.hpp"
#include "store/row_values.hpp"

namespace {

// Shared by the load and the status change, so a proposal that was resolved earlier or in between
// reads the same to the caller.
constexpr std::string_view no_longer_pending = "Rule proposal is no longer pending.";
constexpr std::string_view unknown_operation = "Unknown rule proposal operation.";

Result<void> check_proposal_arguments(AgentRuleOperation operation, const std::optional<std::string>& text,
    const std::optional<std::string>& rule_id)
{
    // Tests presence only. The values come from trimmed_member, so a text of "  " is already
    // absent and fails here; whether the rule exists is looked up later.
    switch (operation) {
    case AgentRuleOperation::Create:
        if (!text)
            return Error { "create_rule requires text." };
        break;
    case AgentRuleOperation::Update:
        if (!rule_id || !text)
            return Error { "update_rule requires ruleId and text." };
        break;
    case AgentRuleOperation::Disable:
        if (!rule_id)
            return Error { "disable_rule requires ruleId." };
        break;
    // Count is the enum's size marker and has no stored name, so it is refused like an unknown
    // operation.
    case AgentRuleOperation::Count:
        return Error { std::string(unknown_operation) };
    }
    return {};
}

Result<void> update_rule_text(Connection& connection, const AccountKey& key, const std::string& rule_id,
    const std::string& text, const std::string& stamp)
{
    auto sealed = encrypt_text(key.data_key, text);
    if (!sealed)
        return sealed.error();
    // An update that matches no row still succeeds here. approve_rule_proposal therefore calls
    // ensure_rule_active first, to report a missing or disabled rule.
    auto updated
        = connection.execute("update agent_rule set text_nonce = ?1, text_ciphertext = ?2, updated_at = ?3 "
                             "where account_key = ?4 and id = ?5 and status = 'active'",
            { sealed->nonce, sealed->ciphertext, stamp, key.text, rule_id });
    if (!updated)
        return updated.error();
    return {};
}

Result<void> disable_rule(
    Connection& connection, const AccountKey& key, const std::string& rule_id, const std::string& stamp)
{
    // As with the text update, zero changed rows is no error. Both time columns take the same
    // stamp.
    auto updated
        = connection.execute("update agent_rule set status = 'disabled', updated_at = ?1, disabled_at = ?1 "
                             "where account_key = ?2 and id = ?3 and status = 'active'",
            { stamp, key.text, rule_id });
    if (!updated)
        return updated.error();
    return {};
}

Result<void> ensure_rule_active(Connection& connection, const AccountKey& key, const std::string& rule_id)
{
    // Keeps two outcomes apart: a failed lookup passes its own error on, while a lookup that
    // answers false becomes "Rule not found."
    auto active = is_rule_active(connection, key, rule_id);
    if (!active)
        return active.error();
    if (!*active)
        return Error { "Rule not found." };
    return {};
}

} // namespace

Result<std::string> create_rule_proposal(Connection& connection, const AccountKey& key,
    std::optional<std::string_view> chat_id, std::optional<std::string_view> message_id,
    AgentRuleOperation operation, const nlohmann::json& arguments)
{
    auto text = trimmed_member(arguments, "text");
    auto reason = trimmed_member(arguments, "reason");
    auto named_rule = trimmed_member(arguments, "ruleId");
    if (auto checked = check_proposal_arguments(operation, text, named_rule); !checked)
        return checked.error();

    // Stays empty when the named rule is not active. The proposal is stored all the same, and an
    // update or disable without a rule id is refused at approval.
    std::optional<std::string> rule_id;
    if (named_rule) {
        auto active = is_rule_active(connection, key, *named_rule);
        if (!active)
            return active.error();
        if (*active)
            rule_id = std::move(named_rule);
    }

    auto id = new_record_id(connection.clock(), "ruleprop");
    auto stamp = now_timestamp_text(connection.clock());
    // Both optional values are sealed before the insert, so an encryption error leaves no
    // half-filled row.
    auto sealed_text = seal_optional(key.data_key, text);
    if (!sealed_text)
        return sealed_text.error();
    auto sealed_reason = seal_optional(key.data_key, reason);
    if (!sealed_reason)
        return sealed_reason.error();

    // The literal 'pending' is what the later load and status change look for. created_at and
    // updated_at share ?11 and start out equal.
    auto inserted
        = connection.execute("insert into agent_rule_proposal (id, account_key, chat_id, message_id, "
                             "operation, status, rule_id, text_nonce, "
                             "text_ciphertext, reason_nonce, reason_ciphertext, created_at, updated_at) "
                             "values (?1, ?2, ?3, ?4, ?5, 'pending', ?6, ?7, ?8, ?9, ?10, ?11, ?11)",
            { id, key.text, chat_id, message_id, name_of(agent_rule_operations, operation), rule_id,
                sealed_text->nonce, sealed_text->ciphertext, sealed_reason->nonce, sealed_reason->ciphertext,
                stamp });
    if (!inserted)
        return inserted.error();
    return id;
}

Result<PendingRuleProposal> load_pending_rule_proposal(
    Connection& connection, const AccountKey& key, std::string_view proposal_id)
{
    // A proposal that is unknown, belongs to another account or is already resolved matches no
    // row, so all three end in the same error.
    auto proposal = connection.query_optional_row<PendingRuleProposal>(
        "select operation, rule_id, text_nonce, text_ciphertext from agent_rule_proposal "
        "where account_key = ?1 and id = ?2 and status = 'pending'",
        { key.text, proposal_id }, [&](const Row& row) -> Result<PendingRuleProposal> {
            RowValues columns(row);
            auto operation_text = columns.text(0);
            PendingRuleProposal pending;
            pending.rule_id = columns.optional_text(1);
            // Read as optional because a disable proposal can be stored without text.
            auto nonce = columns.optional_blob(2);
            auto ciphertext = columns.optional_blob(3);
            if (columns.failure())
                return *columns.failure();
            auto operation = parse_enum(agent_rule_operations, operation_text);
            if (!operation)
                return Error { std::string(unknown_operation) };
            pending.operation = *operation;
            // Text is decrypted only when both halves are there; otherwise it stays unset, and
            // approving an update then needs a text in the arguments.
            if (nonce && ciphertext) {
                auto text = decrypt_string(key.data_key, { std::move(*nonce), std::move(*ciphertext) },
                    seal_label::agent_rule_proposal);
                if (!text)
                    return text.error();
                pending.text = std::move(*text);
            }
            return pending;
        });
    if (!proposal)
        return proposal.error();
    // The outer result reports a failed query; the inner optional is empty when no pending row
    // matched.
    if (!proposal->has_value())
        return Error { std::string(no_longer_pending) };
    return std::move(**proposal);
}

Result<void> set_rule_proposal_status(
    Connection& connection, const AccountKey& key, std::string_view proposal_id, std::string_view status)
{
    auto stamp = now_timestamp_text(connection.clock());
    // The pending condition sits in the update itself, so a proposal is resolved once: the first
    // call changes 1 row, a second changes 0 and gets the error below. The status text is stored
    // as given.
    auto changed
        = connection.execute("update agent_rule_proposal set status = ?1, updated_at = ?2, resolved_at = ?2 "
                             "where account_key = ?3 and id = ?4 and status = 'pending'",
            { status, stamp, key.text, proposal_id });
    if (!changed)
        return changed.error();
    if (*changed == 0)
        return Error { std::string(no_longer_pending) };
    return {};
}

Result<std::string> reject_rule_proposal(
    Connection& connection, const AccountKey& key, std::string_view proposal_id)
{
    // No load is needed first, since the update tests for pending itself and no rule row is
    // touched.
    if (auto resolved = set_rule_proposal_status(connection, key, proposal_id, rule_proposal_rejected);
        !resolved)
        return resolved.error();
    return nlohmann::json {
        { "ok", true }, { "proposalId", proposal_id }, { "status", rule_proposal_rejected }
    }.dump();
}

Result<std::string> approve_rule_proposal(Connection& connection, const AccountKey& key,
    std::string_view proposal_id, const nlohmann::json& arguments)
{
    auto pending = load_pending_rule_proposal(connection, key, proposal_id);
    if (!pending)
        return pending.error();
    // Used for the rule row only. set_rule_proposal_status takes its own stamp later, so the two
    // times can differ.
    auto stamp = now_timestamp_text(connection.clock());
    // With "Be brief" stored, a text of " Be kind " gives "Be kind", while a blank one falls back
    // to "Be brief". A disable proposal ignores the text.
    auto text = trimmed_member(arguments, "text");
    if (!text)
        text = pending->text;

    nlohmann::json result;
    switch (pending->operation) {
    // Returns before any write, so a create proposal stays pending and can still be rejected.
    case AgentRuleOperation::Create:
    case AgentRuleOperation::Count:
        return Error { std::string(unknown_operation) };
    case AgentRuleOperation::Update: {
        if (!pending->rule_id)
            return Error { "Approved update proposal has no rule id." };
        if (!text)
            return Error { "Approved update proposal has no text." };
        // The rule was active when the proposal was made but may have been disabled since, so it
        // is checked again just before the write.
        if (auto active = ensure_rule_active(connection, key, *pending->rule_id); !active)
            return active.error();
        if (auto updated = update_rule_text(connection, key, *pending->rule_id, *text, stamp); !updated)
            return updated.error();
        // Reports the text that was really written, which may be the edited one. The caller
        // receives it only after the proposal has been marked approved.
        result = { { "ok", true }, { "operation", "update" }, { "ruleId", *pending->rule_id },
            { "text", *text } };
        break;
    }
    case AgentRuleOperation::Disable:
        if (!pending->rule_id)
            return Error { "Approved disable proposal has no rule id." };
        // Without this check, disabling a rule that is already disabled would change nothing and
        // still be reported as done.
        if (auto active = ensure_rule_active(connection, key, *pending->rule_id); !active)
            return active.error();
        if (auto disabled = disable_rule(connection, key, *pending->rule_id, stamp); !disabled)
            return disabled.error();
        result = { { "ok", true }, { "operation", "disable" }, { "ruleId", *pending->rule_id } };
        break;
    }
    // The rule change stays even if this fails: the two writes are separate statements by design.
    if (auto resolved = set_rule_proposal_status(connection, key, proposal_id, rule_proposal_approved);
        !resolved)
        return resolved.error();
    return result.dump();
}
