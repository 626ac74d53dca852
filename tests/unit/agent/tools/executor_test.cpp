/*
 * Runs tool calls through execute_agent_runtime_tool and checks what each one leaves behind: the
 * result text, the events, the tool parts and activity entries of the chat, and the stored rule
 * proposals. ScriptedGmail takes the place of the Gmail runner and counts the calls that reach it.
 * A call that needs approval stays pending, so those tests start it, wait for
 * toolApprovalRequested, answer with respond_agent_tool_approval and only then take the future's
 * result. Taking it earlier would block, because the answer comes from the same test.
 */
#include "agent/records/config_store.hpp"
#include "agent/records/rule_proposal.hpp"
#include "agent/tools/approval_answer.hpp"
#include "agent/tools/direct_command.hpp"
#include "agent/tools/tool_runs.hpp"
#include "tests/unit/agent/records/records_test_app.hpp"
#include "tests/unit/agent/tools/tools_test_app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using testing::ElementsAre;

class ToolExecutor : public testing::Test {
protected:
    // Hands back the future without waiting, so a test can answer an approval request while the
    // call is still pending. Tests that expect no request call get() on it at once.
    std::future<Result<std::string>> direct(AgentApprovalMode mode, std::string tool, json arguments)
    {
        return app.start(execute_agent_runtime_tool(app.handle, tools_account, chat.chat_id, chat.message_id,
            mode, std::move(tool), std::move(arguments)));
    }

    // Folds both outcomes into one string, so a single comparison shows the error message when a
    // call fails unexpectedly, and the output when it unexpectedly succeeds.
    static std::string text_of(const Result<std::string>& result)
    {
        return result ? *result : "error: " + result.error().message;
    }

    std::string proposal_status(const std::string& proposal_id)
    {
        auto database = app.open();
        auto status = database.connection.query_row<std::string>(
            "select status from agent_rule_proposal where id = ?1", { proposal_id },
            [](const Row& row) { return row.text(0); });
        // A failed query becomes text that matches no status, so the comparison in the test fails
        // and prints the cause.
        return status ? *status : "error: " + status.error().message;
    }

    // Has to stay above chat: members are initialised in the order of declaration, and chat's
    // initialiser uses app.
    ToolsTestApp app;
    // The comma operator runs configure first and then yields the value of start_chat, so the
    // configuration is in place before the chat exists. Tests that need other capabilities call
    // configure again.
    ChatStart chat = (app.configure({ AgentCapability::Read, AgentCapability::Archive }), app.start_chat());
};

// A tool the configuration keeps from the agent is refused in words, and its row stays in the chat.
TEST_F(ToolExecutor, RefusesAToolTheAccountDoesNotAllowAndKeepsItsRowWithTheReason)
{
    ScriptedGmail gmail(std::string("{}"));
    const std::string reason
        = "The agent may not move mail to the trash: that is turned off in the agent's settings.";
    auto result = direct(AgentApprovalMode::Auto, "gmail_trash_thread", { { "threadId", "t1" } }).get();

    EXPECT_EQ(text_of(result), "error: " + reason);
    // A refused call still sends both events, so a listener that saw it start also sees it end,
    // here with success false and the reason as output.
    EXPECT_THAT(app.agent_events.types(), ElementsAre("toolStarted", "toolCompleted"));
    EXPECT_EQ(app.agent_events.last("toolCompleted")["success"], false);
    EXPECT_EQ(app.agent_events.last("toolCompleted")["output"], reason);
    auto parts = app.tool_parts(chat);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]["tool"], "gmail_trash_thread");
    EXPECT_EQ(parts[0]["status"], "failed");
    EXPECT_EQ(parts[0]["output"], reason);
    EXPECT_EQ(parts[0]["arguments"], json({ { "threadId", "t1" } }));
    EXPECT_THAT(app.activity(chat), ElementsAre("Blocked tool call permission_check/blocked"));
    // The runner is installed and would have answered, so a count of zero shows that the refusal
    // came before it.
    EXPECT_EQ(gmail.call_count(), 0);
}

// Rule management off withholds the rule tools the same way; arguments past the schema's limits
// are not kept in the row.
TEST_F(ToolExecutor, RefusesARuleToolWithRuleManagementOffAndKeepsNoArgumentsPastTheLimits)
{
    app.configure({ AgentCapability::Read }, false);
    // 70000 characters are more than the 65536 bytes allowed for one text. The refusal still names
    // the setting and not the size, while the stored row leaves the arguments out.
    auto result = direct(AgentApprovalMode::Auto, "list_rules", { { "x", std::string(70000, 'y') } }).get();

    EXPECT_EQ(text_of(result),
        "error: The agent may not change its rules: that is turned off in the agent's settings.");
    auto parts = app.tool_parts(chat);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]["status"], "failed");
    EXPECT_EQ(parts[0]["arguments"], json::object());
}

TEST_F(ToolExecutor, RefusesANameTheCatalogueDoesNotHoldWithoutReachingTheGmailRunner)
{
    ScriptedGmail gmail(std::string("{}"));
    // The name has to match exactly: a plural, another case, a trailing blank and the empty name
    // are all unknown. The message repeats the name as it was sent, so for the empty one it ends
    // right after the colon and blank.
    for (std::string name :
        { "gmail_archive_threads", "Gmail_archive_thread", "gmail_archive_thread ", "" }) {
        auto result = direct(AgentApprovalMode::Auto, name, { { "threadId", "t1" } }).get();
        EXPECT_EQ(text_of(result), "error: Provider requested an unknown tool: " + name);
    }
    EXPECT_EQ(gmail.call_count(), 0);
    // Unlike a known tool that is refused, an unknown name leaves neither a part in the chat nor
    // an activity entry.
    EXPECT_TRUE(app.tool_parts(chat).empty());
    EXPECT_TRUE(app.activity(chat).empty());
}

TEST_F(ToolExecutor, ArchivesInAutoModeWithOneResultMessageAndTheGateEntry)
{
    ScriptedGmail gmail(std::string(R"({"id":"t1"})"));
    auto result = direct(AgentApprovalMode::Auto, "gmail_archive_thread", { { "threadId", "t1" } }).get();

    EXPECT_EQ(text_of(result), R"({"id":"t1"})");
    auto parts = app.tool_parts(chat);
    // Auto mode archives without asking, so there is no approval part beside the result.
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]["status"], "succeeded");
    EXPECT_EQ(parts[0]["summary"], "Archive Gmail thread succeeded");
    // The order matters: the gate's entry, then the running entry, then the outcome. The outcome
    // is a further entry and does not replace the running one.
    EXPECT_THAT(app.activity(chat),
        ElementsAre("Allowed tool call permission_check/succeeded",
            "Archive Gmail thread gmail_action/running", "Archive Gmail thread gmail_action/succeeded"));
    EXPECT_EQ(app.activity_metadata(chat, "Allowed tool call").dump(),
        R"({"capability":"Archive","tool":"gmail_archive_thread"})");
    auto logged = app.activity_metadata(chat, "Archive Gmail thread");
    // The id differs from run to run, so just its shape is checked: digits, then sixteen
    // lower-case hex digits. MatchesRegex has to match the whole string.
    EXPECT_THAT(logged["call_id"].get<std::string>(), testing::MatchesRegex("tool_[0-9]+_[0-9a-f]{16}"));
    EXPECT_EQ(logged["output_preview"], R"({"id":"t1"})");
}

TEST_F(ToolExecutor, LogsAReadOnlyGmailToolAsARead)
{
    ScriptedGmail gmail(std::string("{}"));
    // Approve mode does not ask before a read. If it did, get() would wait here for an answer that
    // nobody sends.
    ASSERT_TRUE(direct(AgentApprovalMode::Approve, "gmail_get_thread", { { "threadId", "t1" } }).get());
    // A read has one entry for its outcome and no running entry before it, where archiving has
    // both.
    EXPECT_THAT(app.activity(chat),
        ElementsAre(
            "Allowed tool call permission_check/succeeded", "Read Gmail thread gmail_read/succeeded"));
}

TEST_F(ToolExecutor, StoresAFailedGmailCallWithItsError)
{
    ScriptedGmail gmail(Error { "Gmail returned HTTP 404 Not Found: gone" });
    auto result = direct(AgentApprovalMode::Auto, "gmail_archive_thread", { { "threadId", "t1" } }).get();

    EXPECT_EQ(text_of(result), "error: Gmail returned HTTP 404 Not Found: gone");
    auto parts = app.tool_parts(chat);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]["status"], "failed");
    EXPECT_EQ(parts[0]["output"], "Gmail returned HTTP 404 Not Found: gone");
    // The failure is logged under the kind tool_call, although the running entry before it has
    // gmail_action. Code that pairs the two entries cannot rely on the kind being equal.
    EXPECT_THAT(app.activity(chat),
        ElementsAre("Allowed tool call permission_check/succeeded",
            "Archive Gmail thread gmail_action/running", "Archive Gmail thread tool_call/failed"));
    EXPECT_EQ(app.activity_metadata(chat, "Archive Gmail thread")["error"],
        "Gmail returned HTTP 404 Not Found: gone");
}

TEST_F(ToolExecutor, FailsAGmailToolWhenNoRunnerIsInstalled)
{
    // No ScriptedGmail is created here, so the call passes the settings and then finds nothing to
    // run it.
    auto result = direct(AgentApprovalMode::Auto, "gmail_archive_thread", { { "threadId", "t1" } }).get();
    EXPECT_EQ(text_of(result), "error: No Gmail tool implementation for gmail_archive_thread");
}

TEST_F(ToolExecutor, StoresNothingForAFailingRecordTool)
{
    // A title of three blanks is a string and so passes the schema; it is the runner that treats
    // it as missing.
    auto result = direct(AgentApprovalMode::Auto, "tallowmere_create_action_item",
        { { "source", "gmail" }, { "sourceId", "t1" }, { "kind", "review" }, { "priority", 50 },
            { "title", "   " } })
                      .get();
    // Within the schema (which holds the source to "gmail"), so the runner itself fails.
    EXPECT_EQ(text_of(result), "error: Missing required field: title");
    // A failing record tool leaves no part in the chat, where a failing Gmail tool leaves one with
    // the status failed. Its activity stops at the gate's entry, with none for the failure.
    EXPECT_TRUE(app.tool_parts(chat).empty());
    EXPECT_THAT(app.activity(chat), ElementsAre("Allowed tool call permission_check/succeeded"));
}

TEST_F(ToolExecutor, LogsACreatedActionItemWithoutAnOutputPreview)
{
    // Approve mode does not hold this call back either, so it completes without an answer.
    auto result = direct(AgentApprovalMode::Approve, "tallowmere_create_action_item",
        { { "source", "gmail" }, { "sourceId", "t1" }, { "kind", "review" }, { "priority", 50 },
            { "title", "Pay" } })
                      .get();
    EXPECT_EQ(text_of(result), R"({"ok":true,"sourceId":"t1"})");
    EXPECT_THAT(app.activity(chat),
        ElementsAre(
            "Allowed tool call permission_check/succeeded", "Created action item tool_call/succeeded"));
    EXPECT_FALSE(app.activity_metadata(chat, "Created action item").contains("output_preview"));
}

TEST_F(ToolExecutor, RunsAnApprovedRuleWithTheUsersEditEverywhereButToolStarted)
{
    // Creating a rule asks for approval even in Auto mode, so the call is kept as a future and
    // read after the answer.
    auto running = direct(AgentApprovalMode::Auto, "create_rule", { { "text", "Be brief" } });
    auto requested = app.agent_events.wait_for("toolApprovalRequested");
    ASSERT_TRUE(requested.is_object());
    std::string request_id = requested["requestId"];
    // The call was sent with text alone. The executor creates the proposal and adds its id to the
    // arguments before it asks.
    std::string proposal_id = requested["arguments"]["proposalId"];
    EXPECT_THAT(request_id, testing::MatchesRegex("approval_[0-9]+_[0-9a-f]{16}"));
    EXPECT_THAT(proposal_id, testing::MatchesRegex("ruleprop_[0-9]+_[0-9a-f]{16}"));
    // Read straight after the event, so the part has to be stored before the event is sent.
    // Sending first would make this a race.
    auto announced = app.tool_parts(chat);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0]["summary"], "Create rule approval required");
    EXPECT_EQ(announced[0]["arguments"]["proposalId"], proposal_id);
    EXPECT_EQ(announced[0]["requestId"], request_id);

    // The edit changes the text and returns the proposal id unchanged. Both are expected in every
    // record written after the answer.
    json edited { { "text", "Be brief, always" }, { "proposalId", proposal_id } };
    EXPECT_EQ(app.call("respond_agent_tool_approval",
                  { { "requestId", request_id }, { "approved", true }, { "arguments", edited } }),
        "null");
    auto result = running.get();
    ASSERT_TRUE(result) << result.error().message;
    auto output = json::parse(*result);
    EXPECT_EQ(output["text"], "Be brief, always");
    EXPECT_EQ(output["operation"], "create");

    // Written after the event, so read once the call has ended.
    EXPECT_EQ(app.activity_metadata(chat, "Awaiting tool approval")["arguments"]["proposalId"], proposal_id);
    auto parts = app.tool_parts(chat);
    // The part that asked is updated to approved, and a second part holds the outcome. The output
    // belongs to the second, so the first keeps null.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["status"], "approved");
    EXPECT_EQ(parts[0]["arguments"], edited);
    EXPECT_EQ(parts[0]["requestId"], request_id);
    EXPECT_EQ(parts[0]["output"], nullptr);
    EXPECT_EQ(parts[1]["status"], "succeeded");
    EXPECT_EQ(parts[1]["arguments"], edited);
    EXPECT_EQ(app.activity_metadata(chat, "Create rule")["arguments"], edited);
    // toolStarted went out before the user had answered, so it still shows the text as the agent
    // sent it, while toolCompleted shows the edit.
    EXPECT_EQ(app.agent_events.last("toolStarted")["arguments"], (json { { "text", "Be brief" } }));
    EXPECT_EQ(app.agent_events.last("toolCompleted")["arguments"], edited);
    EXPECT_EQ(app.agent_events.last("toolCompleted")["display"]["secondary"], "Be brief, always");
    auto config = load_agent_config(app.handle, tools_account);
    // There are two layers to check: the load has to succeed, and it has to find a configuration.
    // Either could be empty without the other.
    ASSERT_TRUE(config && config->has_value());
    // The rule that takes effect has the edited text, not the proposed one.
    ASSERT_EQ((*config)->rules.size(), 1u);
    EXPECT_EQ((*config)->rules[0].text, "Be brief, always");
    EXPECT_EQ(proposal_status(proposal_id), "approved");
}

TEST_F(ToolExecutor, DeniesWithTheUsersEditsAndRejectsTheProposal)
{
    auto running = direct(AgentApprovalMode::Auto, "create_rule", { { "text", "Be brief" } });
    auto requested = app.agent_events.wait_for("toolApprovalRequested");
    std::string proposal_id = requested["arguments"]["proposalId"];
    // The edits come with a refusal. They are kept in the row that asked, so the chat shows what
    // the user had in front of them, but they run nothing.
    json edited { { "text", "Never" }, { "proposalId", proposal_id } };
    EXPECT_EQ(
        app.call("respond_agent_tool_approval",
            { { "requestId", requested["requestId"] }, { "approved", false }, { "arguments", edited } }),
        "null");

    EXPECT_EQ(text_of(running.get()), "error: Denied by user.");
    auto parts = app.tool_parts(chat);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["status"], "denied");
    EXPECT_EQ(parts[0]["arguments"], edited);
    EXPECT_EQ(parts[1]["status"], "denied");
    EXPECT_EQ(parts[1]["output"], "Denied by user.");
    // The request id stays on the part that asked; the part with the outcome has none, so looking
    // up a request finds one row.
    EXPECT_EQ(parts[1]["requestId"], nullptr);
    // A denial by the user ends in the same kind of entry as a refusal by the settings, and the
    // reason in its metadata tells them apart.
    EXPECT_EQ(app.activity(chat).back(), "Blocked tool call permission_check/blocked");
    EXPECT_EQ(app.activity_metadata(chat, "Blocked tool call")["reason"], "Denied by user.");
    EXPECT_EQ(proposal_status(proposal_id), "rejected");
}

const std::string protection = "Never archive, label or trash mail from bank.example";

TEST_F(ToolExecutor, ShowsTheRuleAChangeActsOnAsTheStoreHoldsItAndRefusesOneItDoesNotHold)
{
    // Rules come from two places in this test: these two from the configuration, and r1 and r2
    // below from rows in the database. A rule id has to be looked up in both.
    app.configure(
        { AgentCapability::Read }, true, { { "rule-protect", protection }, { "rule-shop", "Shop" } });
    auto database = app.open();
    insert_rule(database, "r1", "Reply within a day", "2025-01-01T00:00:01+00:00");
    // A disabled rule counts as absent, so the update_rule case for r2 expects the same refusal as
    // an id that does not exist.
    insert_rule(database, "r2", "Muted long ago", "2025-01-01T00:00:02+00:00", "disabled");
    struct Case {
        const char* tool;
        json arguments;
        std::optional<std::string> current; // none: refused before any card
        json rows;
    };
    // The ids are trimmed but otherwise compared exactly: " r1 " finds r1 and the card shows it
    // without blanks, while RULE-PROTECT does not find rule-protect. Cases with a current text
    // expect a card that shows that text as stored, and the others expect a refusal.
    const Case cases[] = {
        { "disable_rule", { { "ruleId", "rule-protect" }, { "reason", "Duplicates the shop rule" } },
            protection,
            json::array({ { { "key", "rule" }, { "label", "Rule" }, { "value", protection } },
                { { "key", "rule_id" }, { "label", "Rule ID" }, { "value", "rule-protect" } } }) },
        { "update_rule", { { "ruleId", " r1 " }, { "text", "Reply within a week" } }, "Reply within a day",
            json::array({ { { "key", "rule" }, { "label", "Rule" }, { "value", "Reply within a week" } },
                { { "key", "replaces" }, { "label", "Replaces" }, { "value", "Reply within a day" } },
                { { "key", "rule_id" }, { "label", "Rule ID" }, { "value", "r1" } } }) },
        { "disable_rule", { { "ruleId", "rule-missing" } }, std::nullopt, json() },
        { "update_rule", { { "ruleId", "r2" }, { "text", "Mute social" } }, std::nullopt, json() },
        { "disable_rule", { { "ruleId", "RULE-PROTECT" } }, std::nullopt, json() },
    };
    // Index of the next approval event. Events add up over the cases because they share one app,
    // and a refused case sends no request, so the counter moves on only when a card is expected.
    std::size_t asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool + (" " + c.arguments.dump()));
        // A new chat for each case, so that the parts read below belong to this case alone.
        auto case_chat = app.start_chat();
        auto running = app.start(execute_agent_runtime_tool(app.handle, tools_account, case_chat.chat_id,
            case_chat.message_id, AgentApprovalMode::Auto, c.tool, c.arguments));
        if (!c.current) {
            std::string reason = std::string("Refused the ") + c.tool + " call: `ruleId` names no rule.";
            EXPECT_EQ(text_of(running.get()), "error: " + reason);
            auto parts = app.tool_parts(case_chat);
            ASSERT_EQ(parts.size(), 1u);
            EXPECT_EQ(parts[0]["status"], "failed");
            EXPECT_EQ(parts[0]["output"], reason);
            continue;
        }
        auto announced = app.agent_events.wait_for("toolApprovalRequested", asked++);
        ASSERT_TRUE(announced.is_object());
        // The executor adds the stored text to the arguments, so the user sees the rule itself and
        // not just the id the agent gave.
        EXPECT_EQ(announced["arguments"]["currentText"], *c.current);
        auto parts = app.tool_parts(case_chat);
        ASSERT_EQ(parts.size(), 1u);
        json display = parts[0]["display"];
        EXPECT_EQ(display["secondary"], c.rows[0]["value"]);
        json rows = display["rows"];
        // The expected rows leave out the proposal and the reason, so those are dropped before
        // comparing. The order of the rest is kept and is part of the check.
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                       [](const json& row) { return row["key"] == "proposal" || row["key"] == "reason"; }),
            rows.end());
        EXPECT_EQ(rows, c.rows);
        // The answer has no arguments here, which is allowed: they are needed only to send an
        // edit.
        EXPECT_EQ(app.call("respond_agent_tool_approval",
                      { { "requestId", announced["requestId"] }, { "approved", false } }),
            "null");
        EXPECT_EQ(text_of(running.get()), "error: Denied by user.");
    }
    auto proposals = app.open().connection.query_row<std::int64_t>(
        "select count(*) from agent_rule_proposal", {}, [](const Row& row) { return row.integer(0); });
    // Two of the five cases reach a card, so there are two proposals; a refused id leaves none.
    // The -1 stands for a failed query, so that an error cannot pass as a count.
    EXPECT_EQ(proposals ? *proposals : -1, 2);
    auto config = load_agent_config(app.handle, tools_account);
    ASSERT_TRUE(config && config->has_value());
    EXPECT_EQ((*config)->rules.front().text, protection);
}

TEST_F(ToolExecutor, AsksBeforeChangingMailInApproveModeButNotBeforeReading)
{
    ScriptedGmail gmail(std::string("{}"));
    auto running = direct(AgentApprovalMode::Approve, "gmail_archive_thread", { { "threadId", "t1" } });
    auto requested = app.agent_events.wait_for("toolApprovalRequested");
    ASSERT_TRUE(requested.is_object());
    // The request is out and unanswered at this point, so the runner must not have been called
    // yet.
    EXPECT_EQ(gmail.call_count(), 0);
    EXPECT_EQ(app.call("respond_agent_tool_approval",
                  { { "requestId", requested["requestId"] }, { "approved", true } }),
        "null");
    ASSERT_TRUE(running.get());
    EXPECT_EQ(gmail.call_count(), 1);
    // One part for the approval and one for the outcome, where the same call in Auto mode leaves
    // one.
    EXPECT_EQ(app.tool_parts(chat).size(), 2u);
}

// A value nested `levels` deep: arrays inside arrays around one number.
json nested(int levels)
{
    json value = 1;
    // Each turn wraps the value once more, so nested(2) gives [[1]]. json::array makes sure that
    // braces around a single value build an array.
    for (int level = 0; level < levels; ++level)
        value = json::array({ std::move(value) });
    return value;
}

TEST_F(ToolExecutor, RefusesArgumentsOutsideTheSchemaOrLimitsBeforeAskingOrRunning)
{
    // Allows every capability the cases need, so that each refusal comes from the arguments and
    // not from the settings.
    app.configure({ AgentCapability::Read, AgentCapability::Archive, AgentCapability::Label,
        AgentCapability::Unsubscribe });
    ScriptedGmail gmail(std::string("{}"));
    const std::string long_text(70 * 1024, 'a');
    // Each text of 60 KiB is below the 64 KiB limit for one text, but the five together come to
    // 300 KiB and pass the 256 KiB limit for the whole.
    const json five_pieces = json::array({ std::string(60 * 1024, 'b'), std::string(60 * 1024, 'b'),
        std::string(60 * 1024, 'b'), std::string(60 * 1024, 'b'), std::string(60 * 1024, 'b') });
    struct Case {
        AgentApprovalMode mode;
        const char* tool;
        json arguments;
        const char* expected;
        bool kept; // the refused record shows the arguments as sent, else {}
    };
    // The limits are checked before the schema: `extra` is not an argument of the tool, yet the
    // message speaks of its depth or of the total size. Null arguments count as an empty object,
    // so a required field is reported as missing. The two huge integers are the ends of the 64-bit
    // ranges: read as signed, 18446744073709551615 would turn into -1 and be reported as too small
    // instead of too large.
    const Case cases[] = {
        { AgentApprovalMode::Auto, "gmail_archive_thread", { { "threadId", 7 } },
            "Refused the gmail_archive_thread call: `threadId` must be a string.", true },
        { AgentApprovalMode::Auto, "gmail_archive_thread", json::object(),
            "Refused the gmail_archive_thread call: `threadId` is required.", true },
        { AgentApprovalMode::Auto, "gmail_archive_thread", { { "threadId", "t1" }, { "note", "x" } },
            "Refused the gmail_archive_thread call: `note` is not one of its arguments.", true },
        { AgentApprovalMode::Auto, "gmail_archive_thread", "t1",
            "Refused the gmail_archive_thread call: its arguments must be an object.", true },
        { AgentApprovalMode::Auto, "gmail_archive_thread", nullptr,
            "Refused the gmail_archive_thread call: `threadId` is required.", true },
        { AgentApprovalMode::Auto, "gmail_archive_thread", { { "threadId", "t1" }, { "extra", nested(70) } },
            "Refused the gmail_archive_thread call: `extra` is nested deeper than 64 levels.", false },
        { AgentApprovalMode::Auto, "gmail_archive_thread", { { "threadId", long_text } },
            "Refused the gmail_archive_thread call: `threadId` holds a text longer than 64 KiB.", false },
        { AgentApprovalMode::Auto, "gmail_archive_thread", { { "threadId", "t1" }, { "extra", five_pieces } },
            "Refused the gmail_archive_thread call: its arguments are larger than 256 KiB.", false },
        { AgentApprovalMode::Approve, "gmail_label_thread",
            { { "threadId", "t1" }, { "labelIds", json::array({ "Label_1", 3 }) } },
            "Refused the gmail_label_thread call: `labelIds[1]` must be a string.", true },
        { AgentApprovalMode::Auto, "gmail_search_threads", { { "query", "x" }, { "maxResults", "5" } },
            "Refused the gmail_search_threads call: `maxResults` must be an integer.", true },
        { AgentApprovalMode::Auto, "create_rule", { { "text", "Be brief" }, { "proposalId", "ruleprop_1" } },
            "Refused the create_rule call: `proposalId` is not one of its arguments.", true },
        { AgentApprovalMode::Auto, "gmail_search_threads", { { "query", "x" }, { "maxResults", 0 } },
            "Refused the gmail_search_threads call: `maxResults` must be at least 1.", true },
        { AgentApprovalMode::Auto, "gmail_search_threads", { { "query", "x" }, { "maxResults", 26 } },
            "Refused the gmail_search_threads call: `maxResults` must be at most 25.", true },
        { AgentApprovalMode::Auto, "gmail_search_threads",
            { { "query", "x" }, { "maxResults", json::parse("18446744073709551615") } },
            "Refused the gmail_search_threads call: `maxResults` must be at most 25.", true },
        { AgentApprovalMode::Auto, "gmail_search_threads",
            { { "query", "x" }, { "maxResults", json::parse("-9223372036854775808") } },
            "Refused the gmail_search_threads call: `maxResults` must be at least 1.", true },
        { AgentApprovalMode::Auto, "tallowmere_create_action_item",
            { { "source", "gmail" }, { "sourceId", "t1" }, { "kind", "follow-up" }, { "priority", 5 },
                { "title", "Pay" } },
            "Refused the tallowmere_create_action_item call: `kind` must be one of review, approval, "
            "decision, "
            "follow_up.",
            true },
        { AgentApprovalMode::Auto, "tallowmere_create_action_item",
            { { "source", "Gmail" }, { "sourceId", "t1" }, { "kind", "review" }, { "priority", 5 },
                { "title", "Pay" } },
            "Refused the tallowmere_create_action_item call: `source` must be one of gmail.", true },
        { AgentApprovalMode::Auto, "tallowmere_create_action_item",
            { { "source", "gmail" }, { "sourceId", "t1" }, { "kind", "review" }, { "priority", -1 },
                { "title", "Pay" } },
            "Refused the tallowmere_create_action_item call: `priority` must be at least 0.", true },
        { AgentApprovalMode::Auto, "tallowmere_create_action_item",
            { { "source", "gmail" }, { "sourceId", "t1" }, { "kind", "review" }, { "priority", 101 },
                { "title", "Pay" } },
            "Refused the tallowmere_create_action_item call: `priority` must be at most 100.", true },
        { AgentApprovalMode::Auto, "list_unsubscribes", { { "status", "Pending" } },
            "Refused the list_unsubscribes call: `status` must be one of pending, rejected, completed, "
            "failed.",
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Each case has its own chat, so exactly one part and one activity entry can be expected.
        auto refused_chat = app.start_chat();
        auto result = app.start(execute_agent_runtime_tool(app.handle, tools_account, refused_chat.chat_id,
                                    refused_chat.message_id, c.mode, c.tool, c.arguments))
                          .get();

        EXPECT_EQ(text_of(result), std::string("error: ") + c.expected);
        auto parts = app.tool_parts(refused_chat);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0]["status"], "failed");
        EXPECT_EQ(parts[0]["output"], c.expected);
        // Arguments that break the schema are kept so that the chat shows what was sent. Those
        // past a limit are replaced by {}, which keeps the oversized value out of the database.
        EXPECT_EQ(parts[0]["arguments"], c.kept ? c.arguments : json::object());
        EXPECT_THAT(app.activity(refused_chat), ElementsAre("Blocked tool call permission_check/blocked"));
        EXPECT_EQ(app.activity_metadata(refused_chat, "Blocked tool call")["reason"], c.expected);
        EXPECT_EQ(app.agent_events.last("toolCompleted")["success"], false);
    }
    EXPECT_EQ(gmail.call_count(), 0);
    // Covers all the cases at once, including the label call in Approve mode and create_rule,
    // which would both ask if their arguments were valid.
    EXPECT_TRUE(app.agent_events.last("toolApprovalRequested").is_null());
    auto proposals = app.open().connection.query_row<std::int64_t>(
        "select count(*) from agent_rule_proposal", {}, [](const Row& row) { return row.integer(0); });
    EXPECT_EQ(proposals ? *proposals : -1, 0);
}

TEST_F(ToolExecutor, TakesNullForLeftOutArgumentsAndRunsCallsWithinTheSchema)
{
    ScriptedGmail gmail(std::string("{}"));
    // 64 * 1024 characters are exactly the limit, which is still allowed. A null maxResults is
    // treated as if it had been left out, not as a value of the wrong type.
    auto searched = direct(AgentApprovalMode::Auto, "gmail_search_threads",
        { { "query", std::string(64 * 1024, 'q') }, { "maxResults", nullptr } })
                        .get();
    EXPECT_EQ(text_of(searched), "{}");
    EXPECT_EQ(gmail.call_count(), 1);
    // The schema's bounds themselves are inside it.
    for (int bound : { 1, 25 })
        EXPECT_EQ(text_of(direct(AgentApprovalMode::Auto, "gmail_search_threads",
                      { { "query", "x" }, { "maxResults", bound } })
                              .get()),
            "{}");
    // One search above and two at the bounds make three, so none of them was answered without the
    // runner.
    EXPECT_EQ(gmail.call_count(), 3);
    // Null in place of the whole object works for a tool that requires nothing; for
    // gmail_archive_thread it is refused because threadId is missing.
    EXPECT_EQ(text_of(direct(AgentApprovalMode::Auto, "list_rules", nullptr).get()), R"({"rules":[]})");
}

TEST_F(ToolExecutor, RecordsADestructiveCallBeforeItRuns)
{
    std::vector<std::string> seen_by_runner;
    // A runner of its own instead of ScriptedGmail, because the activity has to be read while the
    // tool is running. Read afterwards, the log could not show that the entry was there first. The
    // lambda captures locals by reference, so the call has to end before they go, which get()
    // below ensures.
    set_gmail_tool_runner(
        [&](const AgentToolContext&, const AgentToolDefinition&, const json&) -> Task<Result<std::string>> {
            seen_by_runner = app.activity(chat);
            co_return std::string("{}");
        });
    ASSERT_TRUE(direct(AgentApprovalMode::Auto, "gmail_archive_thread", { { "threadId", "t1" } }).get());

    EXPECT_THAT(seen_by_runner,
        ElementsAre(
            "Allowed tool call permission_check/succeeded", "Archive Gmail thread gmail_action/running"));
    auto entries = list_agent_activity(app.handle, tools_account, chat.chat_id);
    ASSERT_TRUE(entries.has_value());
    // The running entry is still there after the call has succeeded, because the outcome was
    // logged as a separate entry. It holds the tool and the full arguments, so a call that was cut
    // short could still be identified.
    auto running = std::ranges::find_if(
        *entries, [](const AgentActivity& entry) { return entry.status == AgentActivityStatus::Running; });
    ASSERT_NE(running, entries->end());
    ASSERT_TRUE(running->metadata.has_value());
    EXPECT_EQ(running->metadata->arguments, (json { { "threadId", "t1" } }));
    EXPECT_EQ(running->metadata->tool, "gmail_archive_thread");
}

TEST_F(ToolExecutor, RefusesAChatOrMessageOfAnotherOwnerBeforeAnyEvent)
{
    auto other = app.start_chat();
    struct Case {
        std::string chat_id;
        std::string message_id;
        const char* expected;
    };
    // The second message exists, but in another chat. It gets the same kind of answer as a missing
    // one, so the pair of ids has to belong together.
    const Case cases[] = {
        { "chat_missing", chat.message_id, "error: Chat not found" },
        { chat.chat_id, other.message_id, "error: Message not found" },
    };
    for (const auto& c : cases) {
        auto result = app.start(execute_agent_runtime_tool(app.handle, tools_account, c.chat_id, c.message_id,
                                    AgentApprovalMode::Auto, "list_rules", json::object()))
                          .get();
        EXPECT_EQ(text_of(result), c.expected);
    }
    // This check comes before toolStarted, so nothing is announced. A refusal by the settings or
    // the schema does send its events.
    EXPECT_TRUE(app.agent_events.types().empty());
}

} // namespace
