/*
 * Drives handle_worker_event and cancel_worker_turn with single event lines against a fake worker.
 * RecordedTurn supplies the callbacks a turn needs and writes down each call, so a test can check
 * the order in which text is emitted, saved and followed by a tool. The reply text builds up in a
 * WorkerTurnText that the test passes to each call of the same turn. What reaches the worker over
 * HTTP is read back from the fake's request list.
 */
#include "agent/providers/ollama/worker_events.hpp"

#include "tests/fakes/fake_worker.hpp"
#include "tests/unit/agent/providers/ollama/ollama_test_app.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using std::chrono::milliseconds;

// As long as the tokens worker_token hands out, 43 characters.
const std::string token(43, 'T');
constexpr auto tool_line
    = R"({"type":"toolRequest","requestId":"r1","tool":"list_rules","toolCallId":"c1","arguments":{}})";

// The seams of one turn, recording what the event handler did with them.
struct RecordedTurn {
    std::vector<std::string> steps;
    // Guards steps while the callbacks run; the tests read steps without it, after run has
    // returned.
    std::mutex mutex;

    void record(std::string step)
    {
        std::lock_guard lock(mutex);
        steps.push_back(std::move(step));
    }

    // The callbacks capture this, so the RecordedTurn must outlive the seams made from it. Both
    // time limits are 300 ms to keep the time-out tests short.
    WorkerTurnSeams seams(const FakeWorker& worker, CancelReceiver cancel)
    {
        WorkerTurnSeams seams { { worker.port(), token }, "run_1", std::move(cancel), milliseconds(300),
            milliseconds(300), {}, {}, {} };
        seams.run_tool = [this](const WorkerToolRequest& request) -> Task<WorkerToolOutcome> {
            record("tool " + request.tool);
            // These two values come back in the posted tool result as "success" and "output".
            co_return WorkerToolOutcome { true, "[]" };
        };
        seams.save_text = [this](std::string& unsaved) -> Task<Result<void>> {
            record("save " + unsaved);
            // Emptying the string marks the text as saved, so the deltas that follow begin a new
            // unsaved stretch.
            unsaved.clear();
            co_return Result<void> {};
        };
        seams.emit = [this](WorkerDelta kind, const std::string& text) {
            record(std::string(kind == WorkerDelta::Text ? "text " : "thinking ") + text);
        };
        return seams;
    }
};

std::string described(const Result<WorkerEventEnd>& end)
{
    if (!end)
        return "error: " + end.error().message;
    return *end == WorkerEventEnd::Done ? "done" : "continue";
}

}

TEST(HandleWorkerEvent, StreamsTextSavesItBeforeAToolAndPostsTheResult)
{
    FakeWorker worker;
    worker.on("/api/agent/tool-result", [](const ScriptedRequest&) { return ScriptedAnswer { 204 }; });
    OllamaTestApp test;
    RecordedTurn turn;
    auto [sender, cancel] = make_cancel_signal();
    auto seams = turn.seams(worker, cancel);
    WorkerTurnText text;
    // All lines share one text object, as in a real turn. The empty delta must leave no step
    // behind.
    for (const char* line :
        { R"({"type":"reasoningDelta","text":"hm"})", R"({"type":"textDelta","text":"Hi"})",
            R"({"type":"textDelta","text":""})", tool_line, R"({"type":"textDelta","text":" there"})" })
        EXPECT_EQ(described(test.run(handle_worker_event(line, seams, text))), "continue") << line;
    EXPECT_EQ(described(test.run(handle_worker_event(R"({"type":"completed"})", seams, text))), "done");
    EXPECT_EQ(
        described(test.run(handle_worker_event(R"({"type":"error","error":"No model."})", seams, text))),
        "error: No model.");
    // "Hi" is saved before the tool runs, and the text after the tool is emitted but not yet
    // saved. "text  there" has two spaces: one from the prefix, one from the delta itself.
    EXPECT_EQ(turn.steps,
        (std::vector<std::string> { "thinking hm", "text Hi", "save Hi", "tool list_rules", "text  there" }));
    // The reply holds the text of the whole turn without the reasoning, while unsaved holds only
    // what came after the last save.
    EXPECT_EQ(text.reply, "Hi there");
    EXPECT_EQ(text.unsaved, " there");

    auto posted = worker.requests("/api/agent/tool-result");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].method, "POST");
    EXPECT_EQ(posted[0].header("Host"), "127.0.0.1:" + std::to_string(worker.port()));
    EXPECT_EQ(posted[0].header("x-tallowmere-agent-worker-token"), token);
    EXPECT_EQ(posted[0].header("Content-Type"), "application/json");
    // The body is compared as text, so the alphabetical order of the keys counts too.
    EXPECT_EQ(posted[0].body, R"({"output":"[]","requestId":"r1","runId":"run_1","success":true})");
}

TEST(HandleWorkerEvent, ToolResultAnswersOutside2xxEndTheTurnWithTheirText)
{
    struct Case {
        int status;
        const char* body;
        const char* expected;
    };
    // 200 passes just as 204 does in the test above; other answers put the status and the body
    // into the error.
    const Case cases[] = {
        { 200, "", "continue" },
        { 404, "No such tool request.",
            "error: Local agent worker rejected tool result (404 Not Found): No such tool request." },
        { 599, "x", "error: Local agent worker rejected tool result (599 <unknown status code>): x" },
    };
    for (const auto& c : cases) {
        FakeWorker worker;
        worker.on("/api/agent/tool-result", [&](const ScriptedRequest&) {
            return ScriptedAnswer { c.status, {}, c.body };
        });
        OllamaTestApp test;
        RecordedTurn turn;
        auto [sender, cancel] = make_cancel_signal();
        WorkerTurnText text;
        EXPECT_EQ(described(test.run(handle_worker_event(tool_line, turn.seams(worker, cancel), text))),
            c.expected);
    }
}

TEST(HandleWorkerEvent, AToolResultNobodyAnswersTimesOutAndStopSendsOneCancel)
{
    FakeWorker worker;
    // The worker takes the request but never answers it, so the call can end only by its limit or
    // by a Stop.
    worker.on("/api/agent/tool-result", [&](const ScriptedRequest&) { return worker.hang(); });
    worker.on("/api/agent/cancel", [](const ScriptedRequest&) { return ScriptedAnswer { 200 }; });
    OllamaTestApp test;
    RecordedTurn turn;
    auto [sender, cancel] = make_cancel_signal();
    WorkerTurnText text;
    EXPECT_EQ(described(test.run(handle_worker_event(tool_line, turn.seams(worker, cancel), text))),
        "error: Could not return tool result to local agent worker: timed out after 0.3 s");

    auto seams = turn.seams(worker, cancel);
    // With a minute to wait, only the Stop can end the second call early.
    seams.request_limit = milliseconds(60'000);
    std::thread stop([sender = sender] {
        // Gives the handler time to reach the hanging request before the Stop arrives.
        std::this_thread::sleep_for(milliseconds(200));
        sender.cancel();
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(
        described(test.run(handle_worker_event(tool_line, seams, text))), "error: Agent turn cancelled.");
    stop.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(30'000)) << "long before the limit";
    auto cancels = worker.requests("/api/agent/cancel");
    // A time-out also tells the worker to cancel, so index 0 belongs to the first call and index 1
    // to the Stop.
    ASSERT_EQ(cancels.size(), 2u) << "one for the time-out, one for the Stop";
    EXPECT_EQ(cancels[1].body, R"({"runId":"run_1"})");
}

TEST(HandleWorkerEvent, AnUnreadableLineOrAFailedSaveEndsTheTurn)
{
    FakeWorker worker;
    OllamaTestApp test;
    RecordedTurn turn;
    auto [sender, cancel] = make_cancel_signal();
    auto seams = turn.seams(worker, cancel);
    // The save is asked for even though no text came before the tool line, and its failure ends
    // the turn before any result is posted.
    seams.save_text
        = [](std::string&) -> Task<Result<void>> { co_return Error { "Could not store the message" }; };
    WorkerTurnText text;
    EXPECT_EQ(described(test.run(handle_worker_event(tool_line, seams, text))),
        "error: Could not store the message");
    // The fixed prefix is 35 characters long; the parser's own words follow it.
    EXPECT_EQ(described(test.run(handle_worker_event("{", seams, text))).substr(0, 35),
        "error: Invalid agent worker event: ");
    EXPECT_TRUE(worker.requests().empty());
}

TEST(CancelWorkerTurn, IgnoresFailuresAndEndsWithinItsLimit)
{
    OllamaTestApp test;
    RecordedTurn turn;
    auto [sender, cancel] = make_cancel_signal();
    {
        FakeWorker worker;
        worker.on("/api/agent/cancel", [](const ScriptedRequest&) { return ScriptedAnswer { 500 }; });
        test.run(cancel_worker_turn(turn.seams(worker, cancel)));
        EXPECT_EQ(worker.requests("/api/agent/cancel").size(), 1u);
    }
    FakeWorker worker;
    worker.on("/api/agent/cancel", [&](const ScriptedRequest&) { return worker.hang(); });
    auto started = std::chrono::steady_clock::now();
    test.run(cancel_worker_turn(turn.seams(worker, cancel)));
    auto waited = std::chrono::steady_clock::now() - started;
    // The limit is 300 ms, so 250 leaves room for timer slack, and the upper bound shows that a
    // hanging worker cannot hold up the caller.
    EXPECT_GE(waited, milliseconds(250));
    EXPECT_LT(waited, milliseconds(1'500));
}
