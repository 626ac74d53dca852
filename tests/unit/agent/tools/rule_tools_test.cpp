/*
 * Runs the rule tools against proposals written straight into the database, then checks the reply,
 * the proposal's status and the rules that remain. A change takes two steps: a proposal is stored
 * as pending for the chat's message, then a tool call names it by proposalId; success marks it
 * approved and a refusal leaves it pending. Rules live in two places, the stored configuration (c1
 * to c3 here) and separate rows added by insert_rule. load_agent_config gives both merged, while
 * own_rules shows the configuration's alone.
 */
#include "agent/records/config_store.hpp"
#include "agent/records/rule_proposal.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/tools/rule_tools.hpp"
#include "tests/unit/agent/records/records_test_app.hpp"
#include "tests/unit/agent/tools/tools_test_app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using Op = AgentRuleOperation;

class RuleTools : public testing::Test {
protected:
    void SetUp() override
    {
        app.configure({ AgentCapability::Read }, true,
            { { "c1", "Be brief" }, { "c2", "Archive receipts" }, { "c3", "Star invoices" } });
        chat = app.start_chat();
    }

    std::string run(std::string_view tool, const json& arguments)
    {
        auto context = app.context(chat, AgentApprovalMode::Auto, signal.receiver);
        auto output = execute_rule_tool(context, tool, arguments);
        return output ? *output : "error: " + output.error().message;
    }

    // Files the proposal under the same chat and message from which run builds its context. If the
    // insert fails, the failure is recorded and the empty id goes on to the caller.
    std::string propose(Op operation, json arguments)
    {
        auto database = app.open();
        auto id = create_rule_proposal(
            database.connection, database.key, chat.chat_id, chat.message_id, operation, arguments);
        EXPECT_TRUE(id.has_value()) << (id ? "" : id.error().message);
        return id ? *id : std::string();
    }

    // Reads the column directly, so a test sees the stored state and not what a tool reports. A
    // failed query gives an "error: " text, which equals no status a test expects.
    std::string status_of(const std::string& proposal_id)
    {
        auto database = app.open();
        auto status = database.connection.query_row<std::string>(
            "select status from agent_rule_proposal where id = ?1", { proposal_id },
            [](const Row& row) { return row.text(0); });
        return status ? *status : "error: " + status.error().message;
    }

    // "id text" of the stored configuration's own rules.
    std::vector<std::string> own_rules()
    {
        // Loads the configuration without the separately stored rules, so a rule copied into it by
        // mistake would show up here. The order is kept, and tests rely on it to see that an
        // update stays in place.
        auto stored = load_stored_agent_config(app.handle, tools_account);
        EXPECT_TRUE(stored && stored->has_value());
        std::vector<std::string> rules;
        for (const auto& rule : (*stored)->rules)
            rules.push_back(rule.id + " " + rule.text);
        return rules;
    }

    ToolsTestApp app;
    ChatStart chat;
    CancelPair signal = make_cancel_signal();
};

TEST_F(RuleTools, ListsEachRuleOnceAcrossCaseAndSpacing)
{
    auto database = app.open();
    // Differs from c1 only in case and spacing, so it is the same rule to the list. The
    // configuration's entry wins, with its id and spelling, and of the stored rows only r2 is
    // added, at the end.
    insert_rule(database, "r1", "be  BRIEF", "2025-01-01T00:00:01+00:00");
    insert_rule(database, "r2", "Reply within a day", "2025-01-01T00:00:02+00:00");
    auto config = load_agent_config(app.handle, tools_account);
    ASSERT_TRUE(config && config->has_value());

    auto listed = json::parse(run("list_rules", json::object()));
    std::vector<std::string> rules;
    for (const auto& rule : listed["rules"]) {
        rules.push_back(rule["id"].get<std::string>() + " " + rule["text"].get<std::string>());
        // Even r2 carries the configuration's creation time, not the timestamp its own row was
        // inserted with.
        EXPECT_EQ(rule["createdAt"], (*config)->created_at);
    }
    EXPECT_EQ(rules,
        (std::vector<std::string> {
            "c1 Be brief", "c2 Archive receipts", "c3 Star invoices", "r2 Reply within a day" }));
}

TEST_F(RuleTools, ListsNoRulesAsAnEmptyList)
{
    // Configuring again without rules replaces the fixture's three, so the list is truly empty.
    app.configure({ AgentCapability::Read });
    EXPECT_EQ(run("list_rules", {}), R"({"rules":[]})");
}

TEST_F(RuleTools, CreatesTheApprovedTextEditedOrAsProposed)
{
    struct Case {
        json approved;
        const char* stored;
    };
    // Text sent with the call is the user's edit: it is trimmed and replaces the proposed text.
    // Blank text counts as no edit, so "   " stores "Mute social" just as an absent member does.
    const Case cases[] = {
        { { { "text", "  Label newsletters  " } }, "Label newsletters" },
        { json::object(), "Mute social" },
        { { { "text", "   " } }, "Mute social" },
    };
    for (const auto& c : cases) {
        // Resets the rules to c1 alone, so each round ends with exactly two however many ran
        // before it.
        app.configure({ AgentCapability::Read }, true, { { "c1", "Be brief" } });
        json arguments = c.approved;
        arguments["proposalId"] = propose(Op::Create, { { "text", "Mute social" } });
        auto output = json::parse(run("create_rule", arguments));
        EXPECT_EQ(output["text"], c.stored);
        // The new id differs from run to run, so only its shape is checked here; the reply's own
        // id is then used to find the rule in the configuration.
        EXPECT_THAT(output["ruleId"].get<std::string>(), testing::MatchesRegex("rule_[0-9]+_[0-9a-f]{16}"));
        EXPECT_EQ(own_rules(),
            (std::vector<std::string> {
                "c1 Be brief", output["ruleId"].get<std::string>() + " " + c.stored }));
        EXPECT_EQ(status_of(arguments["proposalId"]), "approved");
    }
}

TEST_F(RuleTools, UpdatesInPlaceAndDisablesWithoutText)
{
    // The call below carries no text, so the new wording comes from the proposal. c2 keeps its id
    // and its place between c1 and c3.
    auto update = propose(Op::Update, { { "ruleId", "c2" }, { "text", "Archive all receipts" } });
    EXPECT_EQ(run("update_rule", { { "proposalId", update }, { "ruleId", "c2" } }),
        R"({"ok":true,"operation":"update","ruleId":"c2","text":"Archive all receipts"})");
    EXPECT_EQ(own_rules(),
        (std::vector<std::string> { "c1 Be brief", "c2 Archive all receipts", "c3 Star invoices" }));

    // Disabling takes the rule out of the configuration instead of flagging it, and the reply has
    // no text member.
    auto disable = propose(Op::Disable, { { "ruleId", "c1" } });
    EXPECT_EQ(run("disable_rule", { { "proposalId", disable }, { "ruleId", "c1" } }),
        R"({"ok":true,"operation":"disable","ruleId":"c1"})");
    EXPECT_EQ(own_rules(), (std::vector<std::string> { "c2 Archive all receipts", "c3 Star invoices" }));
}

TEST_F(RuleTools, RefusesWhatTheProposalDoesNotAllowAndLeavesItPending)
{
    // One pending proposal serves several rows, so a refusal that used it up would change the
    // later results as well as the final status.
    auto create = propose(Op::Create, { { "text", "Mute social" } });
    struct Case {
        const char* tool;
        json arguments;
        const char* expected;
    };
    // The first row names a rule that exists, yet a create proposal cannot approve a disable. An
    // id that matches no proposal gets the same answer as one already decided.
    const Case cases[] = {
        { "disable_rule", { { "proposalId", create }, { "ruleId", "c1" } },
            "error: Rule proposal operation mismatch." },
        { "create_rule", { { "text", "x" } }, "error: Missing required field: proposalId" },
        { "create_rule", { { "proposalId", "ruleprop_none" } },
            "error: Rule proposal is no longer pending." },
        { "rename_rule", { { "proposalId", create } }, "error: No rule tool implementation for rename_rule" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.tool, c.arguments), c.expected) << c.tool;
    EXPECT_EQ(status_of(create), "pending");
}

TEST_F(RuleTools, ApprovesAProposalOnce)
{
    auto create = propose(Op::Create, { { "text", "Mute social" } });
    ASSERT_EQ(json::parse(run("create_rule", { { "proposalId", create } }))["ok"], true);
    EXPECT_EQ(run("create_rule", { { "proposalId", create } }), "error: Rule proposal is no longer pending.");
    // Three rules from the fixture plus one: the refused second call added nothing.
    EXPECT_EQ(own_rules().size(), 4u);
}

TEST_F(RuleTools, NeedsAStoredConfigurationToChangeItsRules)
{
    auto create = propose(Op::Create, { { "text", "Mute social" } });
    auto context = app.context(chat, AgentApprovalMode::Auto, signal.receiver);
    // Deleted only after the proposal and the context exist, so the runner itself meets the
    // missing configuration during the call.
    ASSERT_TRUE(delete_agent_config(app.handle, tools_account));
    auto output = execute_rule_tool(context, "create_rule", { { "proposalId", create } });
    EXPECT_EQ(output ? *output : output.error().message, "Configure the agent before changing rules.");
    EXPECT_EQ(status_of(create), "pending");
}

TEST_F(RuleTools, KeepsOneRulePerTextWhenAChangeWouldRepeatOne)
{
    // Matches c1 apart from a doubled space. A create that repeats a rule succeeds without adding
    // one: the reply gives c1 and its stored text, and the proposal counts as approved.
    auto create = propose(Op::Create, { { "text", "Be  brief" } });
    EXPECT_EQ(run("create_rule", { { "proposalId", create } }),
        R"({"ok":true,"operation":"create","ruleId":"c1","text":"Be brief"})");
    EXPECT_EQ(status_of(create), "approved");

    // An update cannot be settled that way, since c2 would become a second copy of c3, so it is
    // refused and c2 keeps its old text.
    auto update = propose(Op::Update, { { "ruleId", "c2" }, { "text", "Star  invoices" } });
    EXPECT_EQ(run("update_rule", { { "proposalId", update }, { "ruleId", "c2" } }),
        "error: A rule with this text already exists.");
    EXPECT_EQ(status_of(update), "pending");
    EXPECT_EQ(
        own_rules(), (std::vector<std::string> { "c1 Be brief", "c2 Archive receipts", "c3 Star invoices" }));
}

TEST_F(RuleTools, ChangesAStoredRuleInTheStoreAndNeverCopiesItIntoTheConfiguration)
{
    auto database = app.open();
    insert_rule(database, "r1", "Reply within a day", "2025-01-01T00:00:01+00:00");
    insert_rule(database, "r2", "Mute social", "2025-01-01T00:00:02+00:00");

    // The call leaves out ruleId, so the rule to change is taken from the proposal.
    auto update = propose(Op::Update, { { "ruleId", "r1" }, { "text", "Reply within two days" } });
    EXPECT_EQ(run("update_rule", { { "proposalId", update } }),
        R"({"ok":true,"operation":"update","ruleId":"r1","text":"Reply within two days"})");
    auto disable = propose(Op::Disable, { { "ruleId", "r2" } });
    EXPECT_EQ(run("disable_rule", { { "proposalId", disable } }),
        R"({"ok":true,"operation":"disable","ruleId":"r2"})");

    EXPECT_EQ(
        own_rules(), (std::vector<std::string> { "c1 Be brief", "c2 Archive receipts", "c3 Star invoices" }));
    // The merged view shows where the changes went: r1 appears last with its new text, and the
    // disabled r2 is gone.
    auto merged = load_agent_config(app.handle, tools_account);
    ASSERT_TRUE(merged && merged->has_value());
    std::vector<std::string> texts;
    for (const auto& rule : (*merged)->rules)
        texts.push_back(rule.text);
    EXPECT_EQ(texts,
        (std::vector<std::string> {
            "Be brief", "Archive receipts", "Star invoices", "Reply within two days" }));
}

// The rule runner reads each row's rule change (none lists the rules), so every row of its own
// reaches one of them: an empty call is refused for its arguments, never for its name.
TEST_F(RuleTools, ReachesAChangeOrTheListForEveryRowItRuns)
{
    // Driven by the catalogue and not by a list of names, so a row later given to this runner is
    // checked without touching the test.
    for (const auto& row : build_tool_catalogue()) {
        if (row.handling.runner != AgentToolRunner::Rules)
            continue;
        EXPECT_THAT(
            run(row.name, json::object()), testing::Not(testing::HasSubstr("No rule tool implementation")))
            << row.name << " is not run by execute_rule_tool";
    }
}

} // namespace
