/*
 * Lists an account's rules and carries out the changes a user approved. Rules live in two places,
 * the configuration's own list and rows of the rule store, and each change must land where its
 * rule lives. execute_rule_tool picks listing or change from the tool's catalogue row. A change
 * then runs under one lock: load the pending proposal, compare its operation, load the
 * configuration's list, edit and save it whole, and mark the proposal approved last.
 * current_rule_text searches the same two places for a single rule.
 */
#include "agent/tools/rule_tools.hpp"

#include "agent/records/config_normalize.hpp"
#include "agent/records/config_store.hpp"
#include "agent/records/json_members.hpp"
#include "agent/records/rule_proposal.hpp"
#include "agent/records/rule_store.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/tools/prompt.hpp"
#include "agent/turns/tool_context.hpp"
#include "base/locked.hpp"
#include "base/text.hpp"
#include "platform/app_handle.hpp"
#include "store/db.hpp"
#include "store/ids_time.hpp"

#include <algorithm>
#include <set>

namespace {

using nlohmann::json;

// Each change loads the list, edits it and saves it whole; without this two approvals of one
// account at once would each save their own load, and the later save would drop the other's rule.
Locked<void>& rule_changes()
{
    // One lock for the whole process, shared by all accounts, so changes of different accounts
    // also wait for each other.
    static Locked<void> changes;
    return changes;
}

std::string change_output(
    std::string_view operation, std::string_view rule_id, const std::optional<std::string>& text)
{
    json output { { "ok", true }, { "operation", operation }, { "ruleId", rule_id } };
    // A disable passes no text, and its answer then has no "text" member at all rather than a null
    // one.
    if (text)
        output["text"] = *text;
    return output.dump();
}

// The same rule, as the saved list judges it: the trimmed text's words, case kept.
bool same_rule_text(std::string_view a, std::string_view b)
{
    // Stricter than rule_key, which ignores case: "Archive  ads" and "Archive ads" are the same
    // here, "archive ads" is another rule.
    return collapse_whitespace(trim_white_space(a)) == collapse_whitespace(trim_white_space(b));
}

Result<std::string> list_rules(const AgentToolContext& context, Connection& connection)
{
    auto loaded = load_agent_config(context.app, context.account_id);
    // Unlike the system prompt, which leaves out what it cannot read, the listing fails: a partial
    // list would look complete to a model about to choose a rule id.
    if (!loaded)
        return loaded.error();
    const AgentConfig& config = loaded->has_value() ? **loaded : context.config;
    // Needed even without two rules of like wording: the merged load can already hold stored rows,
    // which the second loop would list again.
    std::set<std::string> keys;
    json rules = json::array();
    // Rules in the configuration carry no times of their own, so each shows the configuration's;
    // the stored rows below have theirs.
    for (const auto& rule : config.rules)
        if (keys.insert(rule_key(rule.text)).second)
            rules.push_back({ { "id", rule.id }, { "text", rule.text }, { "createdAt", config.created_at },
                { "updatedAt", config.updated_at } });
    auto stored = list_active_rules(connection, context.account_key);
    if (!stored)
        return stored.error();
    for (const auto& rule : *stored)
        if (keys.insert(rule_key(rule.text)).second)
            rules.push_back({ { "id", rule.id }, { "text", rule.text }, { "createdAt", rule.created_at },
                { "updatedAt", rule.updated_at } });
    return json { { "rules", std::move(rules) } }.dump();
}

// Marks the proposal approved, last, so that a failure before leaves it pending; then `output`.
Result<std::string> approve_with(const AgentToolContext& context, Connection& connection,
    const std::string& proposal_id, std::string output)
{
    // If this step fails the saved change stands and the proposal stays pending. Approving a
    // create again with the same text then finds the rule in the list and adds no second one.
    if (auto approved
        = set_rule_proposal_status(connection, context.account_key, proposal_id, rule_proposal_approved);
        !approved)
        return approved.error();
    return output;
}

// The approved text: the call's edited `text`, else the proposal's.
std::optional<std::string> approved_text(const json& arguments, const PendingRuleProposal& proposal)
{
    // A blank edit counts as none, so clearing the text on the card falls back to the proposed
    // wording instead of saving an empty rule.
    if (auto text = trimmed_member(arguments, "text"))
        return text;
    if (proposal.text && !trim_white_space(*proposal.text).empty())
        return std::string(trim_white_space(*proposal.text));
    return std::nullopt;
}

Result<std::string> approve_create(const AgentToolContext& context, Connection& connection,
    const std::string& proposal_id, const PendingRuleProposal& proposal, const json& arguments,
    std::vector<AgentRule> rules)
{
    auto text = approved_text(arguments, proposal);
    if (!text)
        return Error { "Approved create proposal has no text." };
    // A rule the list already holds would be dropped by the save's normalising, leaving the answer
    // an id that exists nowhere: the proposal is approved as the rule that is already there.
    auto existing = std::ranges::find_if(
        rules, [&](const AgentRule& rule) { return same_rule_text(rule.text, *text); });
    // Nothing is saved on this path. It also has to return before the push_back below, which may
    // move the vector's elements and leave `existing` dangling.
    if (existing != rules.end())
        return approve_with(context, connection, proposal_id,
            change_output("create", existing->id, std::string(trim_white_space(existing->text))));
    std::string id = new_record_id(context.app.clock, "rule");
    rules.push_back({ id, *text });
    // Returning here skips the approval, so a failed save leaves the proposal pending and open to
    // another try.
    if (auto saved = replace_config_rules(context.app, context.account_id, rules); !saved)
        return saved.error();
    return approve_with(context, connection, proposal_id, change_output("create", id, *text));
}

Result<std::string> approve_update_or_disable(const AgentToolContext& context, Connection& connection,
    const std::string& proposal_id, const PendingRuleProposal& proposal, const json& arguments,
    std::vector<AgentRule> rules)
{
    // A proposal keeps a rule id only for an active stored rule: that row is the store's to change.
    if (proposal.rule_id)
        return approve_rule_proposal(connection, context.account_key, proposal_id, arguments);
    // Reached only when the proposal holds no rule id; the call's own argument then has to name
    // the rule.
    auto rule_id = trimmed_member(arguments, "ruleId");
    if (!rule_id)
        return Error { "Approved rule proposal has no rule id." };
    auto found = std::ranges::find_if(rules, [&](const AgentRule& rule) { return rule.id == *rule_id; });
    // An id the configuration's list does not hold is left to the rule store, which decides
    // whether it can apply the change.
    if (found == rules.end())
        return approve_rule_proposal(connection, context.account_key, proposal_id, arguments);

    // Stays empty for a disable, which is how change_output knows to leave the text out.
    std::optional<std::string> text;
    if (proposal.operation == AgentRuleOperation::Update) {
        text = approved_text(arguments, proposal);
        if (!text)
            return Error { "Approved update proposal has no text." };
        // Two rules of one text would be folded into the first on saving, deleting one of them.
        bool taken = std::ranges::any_of(rules,
            [&](const AgentRule& rule) { return &rule != &*found && same_rule_text(rule.text, *text); });
        // The comparison by address above leaves out the rule being changed, so an update that
        // only alters its own spacing passes. A create with a taken text succeeds as the existing
        // rule, but here two separate ids are involved, so the call is refused.
        if (taken)
            return Error { "A rule with this text already exists." };
        // Only the text changes; the rule keeps its id and its place in the list.
        found->text = *text;
    } else {
        // Ends the validity of `found`, so the code after this uses the id from the arguments.
        rules.erase(found);
    }
    if (auto saved = replace_config_rules(context.app, context.account_id, rules); !saved)
        return saved.error();
    return approve_with(context, connection, proposal_id,
        change_output(
            proposal.operation == AgentRuleOperation::Update ? "update" : "disable", *rule_id, text));
}

Result<std::string> approve_change(const AgentToolContext& context, Connection& connection,
    AgentRuleOperation operation, const json& arguments)
{
    auto proposal_id = trimmed_member(arguments, "proposalId");
    if (!proposal_id)
        return Error { "Missing required field: proposalId" };
    // The lock spans everything from loading the proposal to approving it; a load moved outside
    // could be out of date by the time the list is saved.
    return rule_changes().with([&]() -> Result<std::string> {
        auto proposal = load_pending_rule_proposal(connection, context.account_key, *proposal_id);
        if (!proposal)
            return proposal.error();
        // Keeps an approval of one kind from carrying out another, such as a create_rule call that
        // names the proposal of a disable.
        if (proposal->operation != operation)
            return Error { "Rule proposal operation mismatch." };
        // The configuration's own rules: the merged load would copy stored rule rows into it.
        auto stored = load_stored_agent_config(context.app, context.account_id);
        if (!stored)
            return stored.error();
        // A copy, for the helpers to edit. With no stored configuration the context's rules still
        // serve for finding a match, but a save then ends in replace_config_rules' error.
        std::vector<AgentRule> rules = stored->has_value() ? (**stored).rules : context.config.rules;
        if (operation == AgentRuleOperation::Create)
            return approve_create(context, connection, *proposal_id, *proposal, arguments, std::move(rules));
        return approve_update_or_disable(
            context, connection, *proposal_id, *proposal, arguments, std::move(rules));
    });
}

} // namespace

Result<std::string> execute_rule_tool(
    const AgentToolContext& context, std::string_view tool, const json& arguments)
{
    auto connection = open_agent_database(context.app);
    if (!connection)
        return connection.error();
    const AgentToolHandling* handling = find_tool_handling(tool);
    if (handling == nullptr || handling->runner != AgentToolRunner::Rules)
        return Error { "No rule tool implementation for " + std::string(tool) };
    // Only the changing tools have this set in their row; a rule tool without it is answered with
    // the listing.
    if (handling->rule_change)
        return approve_change(context, *connection, *handling->rule_change, arguments);
    return list_rules(context, *connection);
}

Result<std::optional<std::string>> current_rule_text(
    const AgentToolContext& context, std::string_view rule_id)
{
    auto connection = open_agent_database(context.app);
    if (!connection)
        return connection.error();
    auto stored_rules = list_active_rules(*connection, context.account_key);
    if (!stored_rules)
        return stored_rules.error();
    // Rows come before the configuration, as in approve_update_or_disable, where a proposal that
    // names a row goes to the store.
    for (auto& rule : *stored_rules)
        if (rule.id == rule_id)
            return std::optional<std::string>(std::move(rule.text));
    auto stored = load_stored_agent_config(context.app, context.account_id);
    if (!stored)
        return stored.error();
    const auto& rules = stored->has_value() ? (**stored).rules : context.config.rules;
    auto found = std::ranges::find_if(rules, [&](const AgentRule& rule) { return rule.id == rule_id; });
    // An unknown id is a success holding no text, so callers can tell it from a failed read.
    if (found == rules.end())
        return std::optional<std::string>();
    return std::optional<std::string>(found->text);
}

Result<AgentConfig> replace_config_rules(
    const AppHandle& app, std::string_view account_id, const std::vector<AgentRule>& rules)
{
    auto connection = open_agent_database(app);
    if (!connection)
        return connection.error();
    // Loaded afresh so that the other settings are written back as they are stored now; only the
    // rules and the update time are replaced. Takes no lock itself: approve_change already holds
    // rule_changes around its calls.
    auto stored = load_stored_agent_config(app, account_id);
    if (!stored)
        return stored.error();
    if (!stored->has_value())
        return Error { "Configure the agent before changing rules." };
    AgentConfig config = std::move(**stored);
    // Normalising can fold rules of the same text into one, so the record returned may hold fewer
    // rules than were passed in.
    config.rules = normalize_rules(rules);
    config.updated_at = now_timestamp_text(app.clock);
    if (auto saved = upsert_agent_config(*connection, app.credentials, account_id, config); !saved)
        return saved.error();
    return config;
}
