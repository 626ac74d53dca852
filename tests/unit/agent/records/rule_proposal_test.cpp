#include "agent/records/rule_proposal.hpp"
#include "agent/records/rule_store.hpp"
#include "tests/unit/agent/records/records_test_app.hpp"

#include <gtest/gtest.h>

namespace {

using Op = AgentRuleOperation;

// What happens to the stored proposal before the action under test.
enum class Before { Nothing, DisableRule, Reject };

struct ProposalCase {
    const char* name;
    Op operation;
    const char* arguments; // the proposing tool call's arguments
    Before before = Before::Nothing;
    const char* action = "approve"; // "approve" or "reject"
    const char* action_arguments = "{}";
    std::string expected; // the result text, or "error: " + message
    const char* proposal_status = "pending"; // afterwards; "none" when nothing was stored
    const char* rule_r1 = "active Old text"; // status and text of rule r1 afterwards
};

// Rules of the fixture: r1 active and r2 disabled for account a, r3 active for account b.
void seed_rules(RecordsTestApp& app)
{
    auto a = app.open(account_a);
    insert_rule(a, "r1", "Old text", "2025-01-01T00:00:01+00:00");
    insert_rule(a, "r2", "Gone", "2025-01-01T00:00:02+00:00", "disabled");
    auto b = app.open(account_b);
    insert_rule(b, "r3", "Not yours", "2025-01-01T00:00:03+00:00");
}

std::string rule_state(AccountDatabase& database, const char* id)
{
    auto state = database.connection.query_optional_row<std::string>(
        "select status, text_nonce, text_ciphertext from agent_rule where id = ?1", { id },
        [&](const Row& row) -> Result<std::string> {
            auto status = row.text(0);
            auto nonce = row.blob(1);
            auto ciphertext = row.blob(2);
            auto text = decrypt_string(database.key.data_key, { *nonce, *ciphertext }, "agent rule");
            return *status + " " + (text ? *text : text.error().message);
        });
    return state && state->has_value() ? **state : "missing";
}

std::string outcome(const Result<std::string>& result)
{
    return result ? *result : "error: " + result.error().message;
}

} // namespace

TEST(RuleProposals, MoveFromPendingOnceAndApplyOnlyToActiveRulesOfTheAccount)
{
    const ProposalCase cases[] = {
        // validation, before anything is read or written
        { "create with blank text", Op::Create, R"({"text":"  \t"})", Before::Nothing, "none", "{}",
            "error: create_rule requires text.", "none" },
        { "create with a number text", Op::Create, R"({"text":5})", Before::Nothing, "none", "{}",
            "error: create_rule requires text.", "none" },
        { "create from an array", Op::Create, R"(["text"])", Before::Nothing, "none", "{}",
            "error: create_rule requires text.", "none" },
        { "update without text", Op::Update, R"({"ruleId":"r1"})", Before::Nothing, "none", "{}",
            "error: update_rule requires ruleId and text.", "none" },
        { "update from a string", Op::Update, R"("r1")", Before::Nothing, "none", "{}",
            "error: update_rule requires ruleId and text.", "none" },
        { "disable with blank rule id", Op::Disable, R"({"ruleId":" "})", Before::Nothing, "none", "{}",
            "error: disable_rule requires ruleId.", "none" },
        // approving updates
        { "update with the stored text", Op::Update, R"({"ruleId":" r1 ","text":" New text "})",
            Before::Nothing, "approve", "{}",
            R"({"ok":true,"operation":"update","ruleId":"r1","text":"New text"})", "approved",
            "active New text" },
        { "an edited text wins, trimmed", Op::Update, R"({"ruleId":"r1","text":"New text"})", Before::Nothing,
            "approve", R"({"text":"  Edited wording \n"})",
            R"({"ok":true,"operation":"update","ruleId":"r1","text":"Edited wording"})", "approved",
            "active Edited wording" },
        { "a blank edit falls back to the stored text", Op::Update, R"({"ruleId":"r1","text":"New text"})",
            Before::Nothing, "approve", R"({"text":"   "})",
            R"({"ok":true,"operation":"update","ruleId":"r1","text":"New text"})", "approved",
            "active New text" },
        { "update of a disabled rule", Op::Update, R"({"ruleId":"r2","text":"Back"})", Before::Nothing,
            "approve", "{}", "error: Approved update proposal has no rule id." },
        { "update of another account's rule", Op::Update, R"({"ruleId":"r3","text":"Mine now"})",
            Before::Nothing, "approve", "{}", "error: Approved update proposal has no rule id." },
        { "rule disabled after the proposal", Op::Update, R"({"ruleId":"r1","text":"New text"})",
            Before::DisableRule, "approve", "{}", "error: Rule not found.", "pending", "disabled Old text" },
        // disables
        { "disable", Op::Disable, R"({"ruleId":"r1","reason":"  "})", Before::Nothing, "approve", "{}",
            R"({"ok":true,"operation":"disable","ruleId":"r1"})", "approved", "disabled Old text" },
        { "disable of an unknown rule", Op::Disable, R"({"ruleId":"nope"})", Before::Nothing, "approve", "{}",
            "error: Approved disable proposal has no rule id." },
        // creates belong to the configuration's own list
        { "create is refused", Op::Create, R"({"text":"Be brief","ruleId":"r1"})", Before::Nothing, "approve",
            R"({"text":"Other"})", "error: Unknown rule proposal operation." },
        // resolution happens once
        { "reject", Op::Disable, R"({"ruleId":"r1"})", Before::Nothing, "reject", "{}",
            "{\"ok\":true,\"proposalId\":\"<id>\",\"status\":\"rejected\"}", "rejected" },
        { "reject twice", Op::Disable, R"({"ruleId":"r1"})", Before::Reject, "reject", "{}",
            "error: Rule proposal is no longer pending.", "rejected" },
        { "approve after reject", Op::Update, R"({"ruleId":"r1","text":"New"})", Before::Reject, "approve",
            "{}", "error: Rule proposal is no longer pending.", "rejected" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordsTestApp app;
        seed_rules(app);
        auto database = app.open(account_a);
        auto id = create_rule_proposal(database.connection, database.key, std::nullopt, std::nullopt,
            c.operation, nlohmann::json::parse(c.arguments));
        if (std::string(c.action) == "none") {
            ASSERT_FALSE(id.has_value());
            EXPECT_EQ("error: " + id.error().message, c.expected);
            EXPECT_EQ(
                column_text(database.connection, "select count(*) || '' from agent_rule_proposal"), "0");
            continue;
        }
        ASSERT_TRUE(id.has_value()) << id.error().message;
        if (c.before == Before::DisableRule) {
            ASSERT_TRUE(
                database.connection.execute("update agent_rule set status = 'disabled' where id = 'r1'")
                    .has_value());
        }
        if (c.before == Before::Reject) {
            ASSERT_TRUE(reject_rule_proposal(database.connection, database.key, *id).has_value());
        }
        app.clock.advance(5000);
        auto result = std::string(c.action) == "reject"
            ? reject_rule_proposal(database.connection, database.key, *id)
            : approve_rule_proposal(
                database.connection, database.key, *id, nlohmann::json::parse(c.action_arguments));
        auto expected = c.expected;
        if (auto at = expected.find("<id>"); at != std::string::npos)
            expected.replace(at, 4, *id);
        EXPECT_EQ(outcome(result), expected);
        EXPECT_EQ(
            column_text(database.connection, "select status from agent_rule_proposal where id = ?1", { *id }),
            c.proposal_status);
        EXPECT_EQ(rule_state(database, "r1"), c.rule_r1);
        if (std::string(c.proposal_status) != "pending") {
            EXPECT_EQ(column_text(database.connection,
                          "select resolved_at from agent_rule_proposal where id = ?1", { *id }),
                column_text(database.connection, "select updated_at from agent_rule_proposal where id = ?1",
                    { *id }));
        }
    }
}

TEST(RuleProposals, StoresTrimmedSealedTextsAndARuleIdOnlyForAnActiveRule)
{
    RecordsTestApp app;
    seed_rules(app);
    auto database = app.open(account_a);
    auto with_rule = create_rule_proposal(database.connection, database.key, std::nullopt, std::nullopt,
        Op::Create, nlohmann::json::parse(R"({"text":"  Be brief ","ruleId":"r1","reason":" why "})"));
    auto foreign = create_rule_proposal(database.connection, database.key, std::nullopt, std::nullopt,
        Op::Create, nlohmann::json::parse(R"({"text":"Be brief","ruleId":"r3","reason":" "})"));
    ASSERT_TRUE(with_rule.has_value() && foreign.has_value());
    EXPECT_EQ(with_rule->rfind("ruleprop_", 0), 0u);
    EXPECT_EQ(column_text(database.connection, "select rule_id from agent_rule_proposal where id = ?1",
                  { *with_rule }),
        "r1");
    EXPECT_EQ(column_text(
                  database.connection, "select rule_id from agent_rule_proposal where id = ?1", { *foreign }),
        "none");
    EXPECT_EQ(column_text(database.connection,
                  "select quote(reason_nonce) from agent_rule_proposal where id = ?1", { *foreign }),
        "NULL")
        << "a blank reason is stored as null";
    EXPECT_EQ(column_text(database.connection, "select created_at from agent_rule_proposal where id = ?1",
                  { *with_rule }),
        app.stamp());
    EXPECT_EQ(column_text(database.connection, "select updated_at from agent_rule_proposal where id = ?1",
                  { *with_rule }),
        app.stamp());
    auto pending = load_pending_rule_proposal(database.connection, database.key, *with_rule);
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->operation, Op::Create);
    EXPECT_EQ(pending->rule_id, "r1");
    EXPECT_EQ(pending->text, "Be brief");

    auto other_account = app.open(account_b);
    auto not_theirs = load_pending_rule_proposal(other_account.connection, other_account.key, *with_rule);
    ASSERT_FALSE(not_theirs.has_value());
    EXPECT_EQ(not_theirs.error().message, "Rule proposal is no longer pending.");
}

TEST(ActiveRules, ListOldestFirstAndADisableSetsUpdatedAtToDisabledAt)
{
    RecordsTestApp app;
    auto database = app.open(account_a);
    insert_rule(database, "newer", "Second", "2025-01-01T00:00:02+00:00");
    insert_rule(database, "older", "First", "2025-01-01T00:00:01+00:00");
    auto updating = create_rule_proposal(database.connection, database.key, std::nullopt, std::nullopt,
        Op::Update, nlohmann::json::parse(R"({"ruleId":"older","text":"First, edited"})"));
    ASSERT_TRUE(updating.has_value());
    ASSERT_TRUE(approve_rule_proposal(database.connection, database.key, *updating, {}).has_value());
    auto rules = list_active_rules(database.connection, database.key);
    ASSERT_TRUE(rules.has_value());
    ASSERT_EQ(rules->size(), 2u);
    EXPECT_EQ((*rules)[0].id + ":" + (*rules)[0].text, "older:First, edited") << "an update keeps the order";
    EXPECT_EQ((*rules)[0].updated_at, app.stamp());
    EXPECT_EQ((*rules)[1].id, "newer");

    app.clock.advance(3000);
    auto disabling = create_rule_proposal(database.connection, database.key, std::nullopt, std::nullopt,
        Op::Disable, nlohmann::json::parse(R"({"ruleId":"newer"})"));
    ASSERT_TRUE(disabling.has_value());
    ASSERT_TRUE(approve_rule_proposal(database.connection, database.key, *disabling, {}).has_value());
    EXPECT_EQ(column_text(database.connection, "select disabled_at from agent_rule where id = 'newer'"),
        app.stamp());
    EXPECT_EQ(column_text(database.connection, "select updated_at from agent_rule where id = 'newer'"),
        app.stamp());
    rules = list_active_rules(database.connection, database.key);
    ASSERT_TRUE(rules.has_value());
    EXPECT_EQ(rules->size(), 1u);

    auto other_account = app.open(account_b);
    auto none = list_active_rules(other_account.connection, other_account.key);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}
