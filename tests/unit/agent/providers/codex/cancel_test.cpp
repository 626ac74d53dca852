// Stopping a Codex turn: the interrupt line once the thread exists, the end of the turn's wait, an
// approval wait let go (by a cancel, or by the child's death), and a chat whose turn is stopped and
// sent again.
#include "agent/tools/approval_answer.hpp"
#include "tests/unit/agent/providers/codex/codex_test_app.hpp"

#include <thread>

namespace {

using nlohmann::json;

// Compared byte for byte with the fake's log: the keys stand in alphabetical order because
// nlohmann::json sorts them when it dumps, and both places that carry T1 follow the thread id the
// scenarios hand out.
const std::string interrupt_line
    = R"({"id":"interrupt-T1","jsonrpc":"2.0","method":"turn/interrupt","params":{"abortReason":"user_cancelled","threadId":"T1"}})";

// Waits until the fake has logged a line of `method` (from the `occurrence`-th fake started).
bool wait_for_method(const FakeCodex& fake, std::string_view method, std::size_t occurrence = 0)
{
    // The loop checks once before looking at the clock, so a line already logged is found without
    // a sleep.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    do {
        auto pids = fake.processes();
        // Pids come in the order the fakes were logged, so occurrence 1 is the second child. Until
        // that child has logged its start, the loop just polls on.
        if (pids.size() > occurrence) {
            for (const auto& entry : fake.entries()) {
                // Fakes share one log file, so without the pid test a first child's turn/start
                // would pass for the second's. An entry without a pid counts as 0 and never
                // matches.
                if (entry.value("pid", 0) != pids[occurrence] || !entry.contains("line"))
                    continue;
                // With exceptions off, a line that is not JSON parses to a discarded value, which
                // is no object and is passed over.
                auto line = json::parse(entry["line"].get<std::string>(), nullptr, false);
                if (line.is_object() && line.value("method", "") == method)
                    return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Cancels by account and chat, so it hits whichever turn holds the chat's entry at that moment,
// not a particular Running. The error comes back as text so that a failed expectation prints it.
std::string cancel(CodexTurnApp& turn)
{
    auto cancelled
        = turn.app.start(cancel_agent_turn(turn.app.handle, tools_account, turn.chat.chat_id)).get();
    return cancelled ? "ok" : cancelled.error().message;
}

// The lines one fake received, in order.
std::vector<std::string> lines_of(const FakeCodex& fake, pid_t pid)
{
    // FakeCodex::lines() mixes the children of one test; tests with two turns need them apart.
    std::vector<std::string> lines;
    for (const auto& entry : fake.entries())
        if (entry.value("pid", 0) == pid && entry.contains("line"))
            lines.push_back(entry["line"].get<std::string>());
    return lines;
}

// Turn/start is answered only once the interrupt arrived, so the log holds it whatever the timing.
json interrupted_during_turn_start(json opening = opening_steps())
{
    // The last step of `opening` must be the turn/start step, as it is replaced by one without an
    // answer; an empty array would break the erase.
    opening.erase(opening.end() - 1);
    // The late answer carries id 3 because initialize took 1 and thread/start took 2, while
    // initialized is a notification and uses none. The final hang keeps the child alive, so its
    // exit cannot be what ends the turn.
    return steps_after(opening,
        json::array(
            { { { "expect", "turn/start" }, { "noAnswer", true } }, { { "awaitLine", "turn/interrupt" } },
                { { "raw", "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{}}\n" } }, { { "hang", true } } }));
}

class CodexCancel : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, while the log still exists, so each test also proves that
    // its children were ended and reaped.
    void TearDown() override { fake.expect_all_gone(); }

    CodexTurnApp turn;
    // Must be declared after `turn`, whose temp folder it uses. Its constructor points the
    // environment at the fake, and a test must call play() before it starts a turn.
    FakeCodex fake { turn.app.temp.path() };
};

TEST_F(CodexCancel, ACancelDuringTurnStartWritesTheInterruptAndEndsTheFirstWait)
{
    fake.play(interrupted_during_turn_start());
    auto running = turn.start();
    // Once turn/start is logged the turn knows its thread id and is waiting for the answer, which
    // is the state the cancel has to meet.
    ASSERT_TRUE(wait_for_method(fake, "turn/start"));

    EXPECT_EQ(cancel(turn), "ok");
    auto outcome = CodexTurnApp::wait(running);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, "Agent turn cancelled.");
    auto lines = fake.lines();
    // Initialize, initialized, thread/start and turn/start come first, so the interrupt is the
    // fifth line, at index 4.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], interrupt_line);
}

TEST_F(CodexCancel, ACancelBeforeTheThreadExistsWritesNoInterrupt)
{
    auto go_ahead = turn.app.temp.path() / "go";
    fake.play(json::array({
        { { "expect", "initialize" } },
        { { "expect", "initialized" } },
        { { "expect", "thread/start" }, { "noAnswer", true } },
        { { "awaitFile", go_ahead.string() } },
        { { "raw", "{\"id\":2,\"result\":{\"thread\":{\"id\":\"T1\"}}}\n" } },
        { { "expect", "turn/start" } },
        { { "hang", true } },
    }));
    auto running = turn.start();
    ASSERT_TRUE(wait_for_method(fake, "thread/start"));

    EXPECT_EQ(cancel(turn), "ok");
    // Written only after the cancel has returned, so the thread id cannot reach the turn before
    // the cancel does.
    std::ofstream(go_ahead) << "go";
    auto outcome = CodexTurnApp::wait(running);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, "Agent turn cancelled.");
    // The number of lines is left open: only the absence of an interrupt is checked, not whether
    // turn/start was still sent.
    for (const auto& line : fake.lines())
        EXPECT_EQ(line.find("turn/interrupt"), std::string::npos) << line;
}

TEST_F(CodexCancel, ACancelDuringAnApprovalWaitLetsTheCallGo)
{
    fake.play(steps_after(opening_steps(),
        json::array({
            { { "request", "item/tool/call" }, { "id", 7 },
                { "params",
                    { { "tool", "create_rule" }, { "arguments", { { "text", "File receipts" } } } } } },
            { { "hang", true } },
        })));
    auto running = turn.start();
    // The event shows that the call is waiting for an answer; a cancel before it would test a
    // different wait.
    ASSERT_FALSE(turn.app.agent_events.wait_for("toolApprovalRequested").is_null());

    EXPECT_EQ(cancel(turn), "ok");
    auto outcome = CodexTurnApp::wait(running);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, "Agent turn cancelled.");
    auto parts = turn.app.tool_parts(turn.chat);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts[0]["status"], "cancelled");
}

TEST_F(CodexCancel, AChildThatDiesDuringAnApprovalWaitEndsTheTurnAndRunsNothing)
{
    auto die = turn.app.temp.path() / "die";
    // The tool call is followed by a wait for the `die` file, so the child exits only when the
    // test says so, after the approval request has been seen.
    fake.play(steps_after(opening_steps(),
        json::array({
            { { "raw",
                R"({"id":7,"jsonrpc":"2.0","method":"item/tool/call","params":{"tool":"create_rule",)"
                R"("arguments":{"text":"File receipts"}}})"
                "\n" } },
            { { "awaitFile", die.string() } },
            { { "stderr", "fake codex: gone\n" } },
            { { "exit", 1 } },
        })));
    auto running = turn.start();
    auto request = turn.app.agent_events.wait_for("toolApprovalRequested");
    ASSERT_FALSE(request.is_null());
    std::ofstream(die) << "go";

    // Nobody answers: the child's exit alone ends the turn, and says so.
    auto outcome = CodexTurnApp::wait(running);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, "Codex app-server exited. stderr: fake codex: gone");
    auto parts = turn.app.tool_parts(turn.chat);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]["status"], "cancelled");
    auto completed = turn.app.agent_events.wait_for("toolCompleted");
    EXPECT_EQ(completed["success"], false);
    EXPECT_EQ(completed["output"], provider_gone_text);

    // A late Approve finds no call, so nothing runs, and nothing more was written to the child.
    auto answered = respond_agent_tool_approval(
        turn.app.handle, request["requestId"].get<std::string>(), true, std::nullopt);
    ASSERT_FALSE(answered.has_value());
    EXPECT_EQ(answered.error().message, "Tool approval request is no longer pending.");
    EXPECT_EQ(turn.app.tool_parts(turn.chat).size(), 1u);
    // The four lines are the opening ones: call 7 got no response and no interrupt was sent.
    EXPECT_EQ(fake.lines().size(), 4u);
}

TEST_F(CodexCancel, AStoppedTurnSentAgainRunsOnAChildOfItsOwn)
{
    // Played once for both turns: each child reads the same scenario from its first step.
    fake.play(interrupted_during_turn_start());

    auto first = turn.start();
    ASSERT_TRUE(wait_for_method(fake, "turn/start", 0));
    EXPECT_EQ(cancel(turn), "ok");
    auto first_outcome = CodexTurnApp::wait(first);
    ASSERT_FALSE(first_outcome.has_value());
    EXPECT_EQ(first_outcome.error().message, "Agent turn cancelled.");

    auto second = turn.start();
    // Occurrence 1 matters here, as 0 would return at once on the first child's line and the
    // cancel could come too early.
    ASSERT_TRUE(wait_for_method(fake, "turn/start", 1));
    EXPECT_EQ(cancel(turn), "ok");
    auto second_outcome = CodexTurnApp::wait(second);
    ASSERT_FALSE(second_outcome.has_value());
    EXPECT_EQ(second_outcome.error().message, "Agent turn cancelled.");

    auto pids = fake.processes();
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_NE(pids[0], pids[1]);
    // Both fakes name their thread T1, so the same interrupt line is expected from each; only the
    // pid tells the children apart.
    EXPECT_EQ(lines_of(fake, pids[0]).back(), interrupt_line);
    EXPECT_EQ(lines_of(fake, pids[1]).back(), interrupt_line);
}

TEST_F(CodexCancel, AReplacedTurnNeverLendsItsChildToTheNewerTurn)
{
    // The first turn's thread is answered only after a second turn has taken the chat's entry.
    auto go_ahead = turn.app.temp.path() / "go";
    fake.play(interrupted_during_turn_start(json::array({
        { { "expect", "initialize" } },
        { { "expect", "initialized" } },
        { { "expect", "thread/start" }, { "noAnswer", true } },
        { { "awaitFile", go_ahead.string() } },
        { { "raw", "{\"id\":2,\"result\":{\"thread\":{\"id\":\"T1\"}}}\n" } },
        { { "expect", "turn/start" } },
    })));
    // This turn ends by running into its request limit, so 8 s replaces the usual 20 s to keep the
    // test short. The limit must still outlast the time thread/start is held back while the second
    // child starts.
    auto first
        = turn.start("Hello", AgentApprovalMode::Auto, codex_test_timings(std::chrono::milliseconds(8'000)));
    ASSERT_TRUE(wait_for_method(fake, "thread/start", 0));
    auto second = turn.start();
    // Both children must be held at thread/start before the file appears, since that one file
    // releases them together.
    ASSERT_TRUE(wait_for_method(fake, "thread/start", 1));
    std::ofstream(go_ahead) << "go";
    ASSERT_TRUE(wait_for_method(fake, "turn/start", 0));
    ASSERT_TRUE(wait_for_method(fake, "turn/start", 1));

    // The chat's entry is the second turn's: the interrupt reaches its child only.
    EXPECT_EQ(cancel(turn), "ok");
    auto second_outcome = CodexTurnApp::wait(second);
    ASSERT_FALSE(second_outcome.has_value());
    EXPECT_EQ(second_outcome.error().message, "Agent turn cancelled.");
    auto pids = fake.processes();
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_EQ(lines_of(fake, pids[1]).back(), interrupt_line);

    // The first turn's child never hears of it; its own signal is not watched while turn/start waits,
    // so that request runs into its limit.
    first.sender->cancel();
    // The sender is fired directly because the registry no longer leads to this turn. Its fake
    // answers turn/start only after an interrupt line, which never comes, so the error is the
    // timeout and not the cancel text.
    auto first_outcome = CodexTurnApp::wait(first);
    ASSERT_FALSE(first_outcome.has_value());
    EXPECT_EQ(first_outcome.error().message, "Timed out waiting for Codex app-server.");
    for (const auto& line : lines_of(fake, pids[0]))
        EXPECT_EQ(line.find("turn/interrupt"), std::string::npos) << line;
}

}
