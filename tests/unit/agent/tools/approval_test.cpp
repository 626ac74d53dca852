/*
 * These tests drive tool calls that stop for the user's approval and check how each wait ends: by
 * an answer, a cancellation, a lost signal or a failed write. A test starts a call in the
 * background, waits for the "toolApprovalRequested" event, and sends that event's request id back
 * through the answer command. It then compares the call's outcome with the stored message parts
 * and, for rules, the proposal row or the configuration. The event has to come first, because an
 * answer can only name a request that was announced. The last test leaves the fixture and races an
 * answer against a cancellation over many rounds.
 */
#include "agent/tools/approval_answer.hpp"
#include "agent/tools/tool_runs.hpp"
#include "tests/unit/agent/tools/tools_test_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using nlohmann::json;

// A tool call of a turn whose cancel signal the test holds.
class ApprovalWait : public testing::Test {
protected:
    // Starts the call and returns at once, so the test can answer or cancel while the call waits.
    // The default mode is enough for rule changes, which ask for approval in both modes; a mail
    // change asks only in Approve mode.
    std::future<ToolRunOutcome> run(
        std::string tool, json arguments, AgentApprovalMode mode = AgentApprovalMode::Auto)
    {
        // Context and call are kept on the heap and owned by the fixture, so their addresses stay
        // fixed when the vectors grow and they outlive this function while the started call still
        // uses them.
        contexts.push_back(std::make_unique<AgentToolContext>(app.context(chat, mode, signal.receiver)));
        calls.push_back(std::make_unique<AgentToolCall>(
            AgentToolCall { std::move(tool), "call_1", "req", std::move(arguments) }));
        return app.start(run_tool_call_with_events(*contexts.back(), *calls.back()));
    }

    // Returns the command's reply as text: "null" when the answer was taken, or "error: " and the
    // message. Leaving out `arguments` omits the key from the payload, while a JSON null sends the
    // key with null, and the two are tested as separate inputs.
    std::string answer(const json& request, bool approved, std::optional<json> arguments = std::nullopt)
    {
        json payload { { "requestId", request["requestId"] }, { "approved", approved } };
        if (arguments)
            payload["arguments"] = *arguments;
        return app.call("respond_agent_tool_approval", payload);
    }

    // The query has no filter, so the result is only meaningful in a test that has created a
    // single proposal.
    std::string proposal_status()
    {
        auto database = app.open();
        auto status = database.connection.query_row<std::string>(
            "select status from agent_rule_proposal", {}, [](const Row& row) { return row.text(0); });
        return status ? *status : "error: " + status.error().message;
    }

    static std::string text_of(const ToolRunOutcome& outcome)
    {
        return outcome.success ? outcome.output : "error: " + outcome.output;
    }

    ToolsTestApp app;
    // The comma expression configures the account before the chat is started. Members are
    // initialised in declaration order, so `app` has to stay above `chat`.
    ChatStart chat = (app.configure({ AgentCapability::Read, AgentCapability::Archive }), app.start_chat());
    CancelPair signal = make_cancel_signal();
    std::vector<std::unique_ptr<AgentToolContext>> contexts;
    std::vector<std::unique_ptr<AgentToolCall>> calls;
};

// Even with the signal already cancelled, the request is announced and its card stored, and the
// card then ends as cancelled.
TEST_F(ApprovalWait, EndsAtOnceWhenTheTurnWasCancelledBeforeTheWait)
{
    signal.sender.cancel();
    auto outcome = run("create_rule", { { "text", "Be brief" } }).get();

    EXPECT_EQ(text_of(outcome), "error: Agent turn cancelled.");
    auto parts = app.tool_parts(chat);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]["status"], "cancelled");
    // The call is over by now, so a late approval finds no waiting request and the proposal keeps
    // its pending status.
    EXPECT_EQ(answer(app.agent_events.wait_for("toolApprovalRequested"), true),
        "error: Tool approval request is no longer pending.");
    EXPECT_EQ(proposal_status(), "pending");
}

TEST_F(ApprovalWait, EndsWhenTheTurnIsCancelledWhileItWaits)
{
    auto running = run("create_rule", { { "text", "Be brief" } });
    // Waiting for the event places the cancellation after the announcement, which separates this
    // case from a signal cancelled beforehand.
    auto request = app.agent_events.wait_for("toolApprovalRequested");
    ASSERT_TRUE(request.is_object());
    signal.sender.cancel();

    EXPECT_EQ(text_of(running.get()), "error: Agent turn cancelled.");
    EXPECT_EQ(app.tool_parts(chat).at(0)["status"], "cancelled");
    EXPECT_EQ(answer(request, true), "error: Tool approval request is no longer pending.");
    // The status is read again because the rejected late approval must not turn a cancelled card
    // into an approved one.
    EXPECT_EQ(app.tool_parts(chat).at(0)["status"], "cancelled");
    EXPECT_EQ(proposal_status(), "pending");
}

TEST_F(ApprovalWait, EndsWhenEverySenderOfTheSignalIsGone)
{
    auto running = run("create_rule", { { "text", "Be brief" } });
    ASSERT_TRUE(app.agent_events.wait_for("toolApprovalRequested").is_object());
    {
        // Moving the sender into this block destroys it at the closing brace without `cancel()`
        // ever being called. The wait has to notice that and end with its own message, or the call
        // would hang with nobody left to cancel it.
        auto dropped = std::move(signal.sender);
    }

    EXPECT_EQ(text_of(running.get()), "error: Agent turn cancellation channel closed.");
    EXPECT_EQ(app.tool_parts(chat).at(0)["status"], "cancelled");
}

TEST_F(ApprovalWait, CancelsTheCardWhenTheAwaitingEntryCannotBeWritten)
{
    auto database = app.open();
    // The trigger rejects only blocked permission_check entries, so other activity is still
    // written. It is stored in the database rather than in this connection, so it also applies to
    // inserts made through other connections.
    ASSERT_TRUE(database.connection.execute("create trigger refuse_awaiting before insert on agent_activity "
                                            "when new.kind = 'permission_check' and new.status = 'blocked' "
                                            "begin select raise(abort, 'activity log is full'); end"));
    auto outcome = run("create_rule", { { "text", "Be brief" } }).get();

    EXPECT_EQ(text_of(outcome), "error: activity log is full");
    EXPECT_EQ(app.tool_parts(chat).at(0)["status"], "cancelled");
    // The request was announced although its activity entry failed. It therefore has to be
    // withdrawn as well, or this approval would reach a call that has already ended.
    EXPECT_EQ(answer(app.agent_events.wait_for("toolApprovalRequested"), true),
        "error: Tool approval request is no longer pending.");
    EXPECT_EQ(app.tool_parts(chat).at(0)["status"], "cancelled");
}

TEST_F(ApprovalWait, AcceptsOneAnswerOnly)
{
    auto running = run("create_rule", { { "text", "Be brief" } });
    auto request = app.agent_events.wait_for("toolApprovalRequested");
    EXPECT_EQ(answer(request, true), "null");
    auto outcome = running.get();
    ASSERT_TRUE(outcome.success) << outcome.output;
    // The first answer used up the request, so a contrary second one is turned away and the card
    // stays approved.
    EXPECT_EQ(answer(request, false), "error: Tool approval request is no longer pending.");
    EXPECT_EQ(app.tool_parts(chat).at(0)["status"], "approved");
}

TEST_F(ApprovalWait, RunsTheAnnouncedArgumentsWhenTheAnswerHasNoneOrNull)
{
    for (std::optional<json> given : { std::optional<json> {}, std::optional<json> { nullptr } }) {
        auto running = run("create_rule", { { "text", "Be brief" } });
        // `run` has already added its call, so `calls.size() - 1` is the zero-based index of this
        // round's request: 0 in the first round and 1 in the second.
        auto request = app.agent_events.wait_for("toolApprovalRequested", calls.size() - 1);
        EXPECT_EQ(answer(request, true, given), "null");
        auto outcome = running.get();
        EXPECT_EQ(json::parse(outcome.output)["text"], "Be brief") << outcome.output;
        // Each approved run leaves two parts, the approval first, so the approvals sit at even
        // indexes: part 0 for the first round and part 2 for the second.
        auto approval = app.tool_parts(chat).at(2 * (calls.size() - 1));
        EXPECT_EQ(approval["status"], "approved");
        EXPECT_EQ(approval["arguments"], request["arguments"]);
        // The test passed only `text`; the id was added before the request was announced, and it
        // must survive into the stored card.
        EXPECT_TRUE(approval["arguments"].contains("proposalId"));
    }
}

// An answer may change a rule's proposed text and nothing else; what it changes must still fit the
// tool's schema and limits. Refused, the call is cancelled and runs nothing.
TEST_F(ApprovalWait, AnAnswerChangesOnlyWhatTheCardLetsTheUserEdit)
{
    // The order of the rules matters: the checks at the end read rule-protect at index 0 and
    // rule-shop at index 1.
    app.configure({ AgentCapability::Read, AgentCapability::Archive }, true,
        { { "rule-protect", "Never trash mail from bank.example" }, { "rule-shop", "Label shop.example" } });
    ScriptedGmail gmail(std::string("{}"));
    using Edit = std::function<void(json&)>;
    // `edit` changes a copy of the announced arguments in place, so each case states only its
    // difference from what the user was shown.
    struct Case {
        const char* tool;
        json arguments;
        Edit edit;
        const char* refusal; // null: the answer is taken and the call runs with it
    };
    // Only the first case is accepted. The others change, add or remove a field other than the
    // text, or give a text that breaks the schema or the limit: 70 * 1024 is 71680 bytes, above
    // the 65536 of 64 KiB. A field the tool knows but the call did not give, such as `reason`, is
    // refused as a difference, while one the tool lacks, such as `ruleId` on create_rule, is
    // refused as unknown.
    const Case cases[] = {
        { "update_rule", { { "ruleId", "rule-shop" }, { "text", "Label shop.example mail" } },
            [](json& a) { a["text"] = "Label shop.example as Shopping"; }, nullptr },
        { "update_rule", { { "ruleId", "rule-shop" }, { "text", "Label shop.example mail" } },
            [](json& a) { a["ruleId"] = "rule-protect"; },
            "Refused the answer to the update_rule call: `ruleId` differs from the call that was shown." },
        { "update_rule", { { "ruleId", "rule-shop" }, { "text", "x" } },
            [](json& a) { a["currentText"] = "Something harmless"; },
            "Refused the answer to the update_rule call: `currentText` differs from the call that was "
            "shown." },
        { "update_rule", { { "ruleId", "rule-shop" }, { "text", "x" } },
            [](json& a) { a.erase("proposalId"); },
            "Refused the answer to the update_rule call: `proposalId` differs from the call that was "
            "shown." },
        { "update_rule", { { "ruleId", "rule-shop" }, { "text", "x" } },
            [](json& a) { a["reason"] = "The user asked for it"; },
            "Refused the answer to the update_rule call: `reason` differs from the call that was shown." },
        { "create_rule", { { "text", "Be brief" } }, [](json& a) { a["text"] = std::string(70 * 1024, 'a'); },
            "Refused the answer to the create_rule call: `text` holds a text longer than 64 KiB." },
        { "create_rule", { { "text", "Be brief" } }, [](json& a) { a["text"] = 5; },
            "Refused the answer to the create_rule call: `text` must be a string." },
        { "create_rule", { { "text", "Be brief" } }, [](json& a) { a["ruleId"] = "rule-protect"; },
            "Refused the answer to the create_rule call: `ruleId` is not one of its arguments." },
        { "create_rule", { { "text", "Be brief" } }, [](json& a) { a = "Be brief"; },
            "Refused the answer to the create_rule call: its arguments must be an object." },
        { "disable_rule", { { "ruleId", "rule-shop" } }, [](json& a) { a["text"] = "Be brief"; },
            "Refused the answer to the disable_rule call: `text` is not one of its arguments." },
        { "disable_rule", { { "ruleId", "rule-shop" } }, [](json& a) { a["ruleId"] = "rule-protect"; },
            "Refused the answer to the disable_rule call: `ruleId` differs from the call that was shown." },
        { "gmail_archive_thread", { { "threadId", "t1" } }, [](json& a) { a["threadId"] = "t2"; },
            "Refused the answer to the gmail_archive_thread call: `threadId` differs from the call that was "
            "shown." },
    };
    // Every case announces one request, refused or not, so a running count picks the matching
    // event.
    std::size_t asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal ? c.refusal : c.tool);
        // Approve mode is needed for the gmail_archive_thread case, which would otherwise run
        // without asking.
        auto running = run(c.tool, c.arguments, AgentApprovalMode::Approve);
        auto request = app.agent_events.wait_for("toolApprovalRequested", asked++);
        ASSERT_TRUE(request.is_object());
        // The edit starts from the announced arguments, not from `c.arguments`, because the
        // announced ones also carry added fields such as `proposalId`, whose absence is itself a
        // reason for refusal.
        json edited = request["arguments"];
        c.edit(edited);
        std::string answered = answer(request, true, edited);
        auto outcome = running.get();
        // A refused call ends with its approval part, while an accepted one adds a further part
        // after it. After the first case there are 2 parts and the approval is at 2 - 2 = 0; after
        // the second there are 3 and it is at 3 - 1 = 2.
        auto approval = app.tool_parts(chat).at(app.tool_parts(chat).size() - (c.refusal ? 1 : 2));
        if (c.refusal) {
            EXPECT_EQ(answered, std::string("error: ") + c.refusal);
            EXPECT_EQ(text_of(outcome), "error: Tool approval request was cancelled.");
            EXPECT_EQ(approval["status"], "cancelled");
            // The card keeps the arguments that were shown; a refused edit is not stored.
            EXPECT_EQ(approval["arguments"], request["arguments"]);
        } else {
            EXPECT_TRUE(outcome.success) << outcome.output;
            EXPECT_EQ(approval["arguments"], edited);
        }
    }
    // The configuration and the call count are read after all cases, so they show that only the
    // accepted text took effect and that the refused archive call sent no request.
    EXPECT_EQ(gmail.call_count(), 0);
    auto config = load_agent_config(app.handle, tools_account);
    ASSERT_TRUE(config && config->has_value());
    EXPECT_EQ((*config)->rules.at(0).text, "Never trash mail from bank.example");
    EXPECT_EQ((*config)->rules.at(1).text, "Label shop.example as Shopping");
}

// A refused answer ends the request: the proposal stays pending, and no later answer runs it.
TEST_F(ApprovalWait, ARefusedAnswerEndsTheRequest)
{
    auto running = run("create_rule", { { "text", "Be brief" } });
    auto request = app.agent_events.wait_for("toolApprovalRequested");
    json edited = request["arguments"];
    edited["proposalId"] = "ruleprop_other";
    EXPECT_NE(answer(request, true, edited), "null");
    EXPECT_EQ(text_of(running.get()), "error: Tool approval request was cancelled.");
    // This answer has no edits and would be acceptable by itself; it fails only because the
    // earlier refusal closed the request.
    EXPECT_EQ(answer(request, true), "error: Tool approval request is no longer pending.");
    EXPECT_EQ(proposal_status(), "pending");
}

#ifdef TALLOWMERE_TEST_HOOKS
TEST_F(ApprovalWait, AnAnswerThatMissesTheExecutorSaysSoAndRunsNothing)
{
    ScriptedGmail gmail(std::string("{}"));
    auto running = run("gmail_archive_thread", { { "threadId", "t1" } }, AgentApprovalMode::Approve);
    auto request = app.agent_events.wait_for("toolApprovalRequested");
    // The turn is cancelled, and has finished, after the answer took the entry and before it sends.
    set_approval_answer_pause([&] {
        // The hook runs inside the answer command. It uses `wait()` rather than `get()`, because
        // `get()` would use up the future that is read again below.
        signal.sender.cancel();
        running.wait();
    });
    auto answered = answer(request, true);
    // The hook captures locals of this test by reference, so it has to be cleared before they go
    // out of scope.
    set_approval_answer_pause({});

    // The text says "active", not "pending": the entry was still there when the answer took it,
    // but the call behind it had finished.
    EXPECT_EQ(answered, "error: Tool approval request is no longer active.");
    EXPECT_EQ(text_of(running.get()), "error: Agent turn cancelled.");
    EXPECT_EQ(app.tool_parts(chat).at(0)["status"], "cancelled");
    EXPECT_EQ(gmail.call_count(), 0);
}
#endif

// An answer and a cancellation on two threads: whichever the executor takes, the approval message
// says approved exactly when the tool ran.
// Both wake-ups are queued on the task's strand, so the race's branches never run at once.
TEST(ApprovalRace, TheMessageShowsApprovedExactlyWhenTheToolRan)
{
    ToolsTestApp app;
    app.configure({ AgentCapability::Read, AgentCapability::Archive });
    // Atomic because the runner may execute on a different thread from the one that reads the
    // count.
    std::atomic<int> ran { 0 };
    set_gmail_tool_runner(
        [&](const AgentToolContext&, const AgentToolDefinition&, const json&) -> Task<Result<std::string>> {
            ++ran;
            co_return std::string("{}");
        });
    for (int round = 0; round < 200; ++round) {
        // A new chat and signal per round keep the rounds apart: part 0 is always this round's
        // approval. The events are shared, so the round number selects the request.
        auto chat = app.start_chat();
        auto signal = make_cancel_signal();
        auto context = app.context(chat, AgentApprovalMode::Approve, signal.receiver);
        AgentToolCall call { "gmail_archive_thread", std::nullopt, nullptr, { { "threadId", "t1" } } };
        int ran_before = ran;
        auto running = app.start(execute_agent_tool(context, call));
        auto request = app.agent_events.wait_for("toolApprovalRequested", static_cast<std::size_t>(round));
        ASSERT_TRUE(request.is_object()) << round;
        std::thread canceller([&] { signal.sender.cancel(); });
        // The reply is ignored because either side may win, and both success and an error are
        // valid here.
        app.call(
            "respond_agent_tool_approval", { { "requestId", request["requestId"] }, { "approved", true } });
        // The thread is joined before the next assertion, since a failed ASSERT returns from the
        // function and destroying a joinable thread ends the process.
        canceller.join();
        ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready) << round;
        running.get();
        std::string status = app.tool_parts(chat).at(0)["status"];
        // Both sides must agree: either the count rose and the card says approved, or the count is
        // unchanged and the card says something else.
        EXPECT_EQ(ran > ran_before, status == "approved") << round << " " << status;
    }
}

} // namespace
