/*
 * Runs single turns of run_worker_turn against a scripted HTTP worker and checks the reply or
 * error text, the order of the steps and the number of cancel requests. The fixture's seams append
 * tool calls, saves and deltas to one list, which a helper thread may poll while the turn runs, so
 * a mutex guards it. Stops come from other threads because run blocks until the turn has ended;
 * those threads must be joined before the test returns.
 */
#include "agent/providers/ollama/worker_turn.hpp"

#include "tests/fakes/fake_worker.hpp"
#include "tests/unit/agent/providers/ollama/ollama_test_app.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <thread>

namespace {

using std::chrono::milliseconds;

const std::string token(43, 'T');
// Well above the 20 ms gaps between scripted chunks, yet short enough to wait out in a test. It is
// also the 0.3 seconds named in the idle error.
constexpr milliseconds idle { 300 };
// For the turns that are stopped mid-stream: the idle limit must not end them first.
constexpr milliseconds quiet_enough { 10'000 };

ScriptedChunk after(int ms, std::string bytes)
{
    return { milliseconds(ms), std::move(bytes) };
}

// One turn against the fake worker, with the steps the seams saw.
class WorkerTurn : public ::testing::Test {
protected:
    WorkerTurn()
    {
        // Both side routes answer 200 from the start, so a case scripts only the turn route and
        // cancels() can count what arrived.
        worker.on("/api/agent/cancel", [](const ScriptedRequest&) { return ScriptedAnswer { 200 }; });
        worker.on("/api/agent/tool-result", [](const ScriptedRequest&) { return ScriptedAnswer { 200 }; });
    }

    WorkerTurnSeams seams(CancelReceiver cancel)
    {
        // The last three members are callbacks, left empty here and filled in below. They capture
        // this, so the fixture has to outlive the turn.
        WorkerTurnSeams seams { { worker.port(), token }, "run_1", std::move(cancel), milliseconds(1'000),
            milliseconds(1'000), {}, {}, {} };
        seams.run_tool = [this](const WorkerToolRequest& request) -> Task<WorkerToolOutcome> {
            record("tool " + request.tool);
            if (tool_delay > milliseconds::zero()) {
                // Waiting on a timer suspends only this coroutine, so the turn's own timers can go
                // on running beside a slow tool; a blocking sleep would hold up the executor and
                // could hide a tripped idle limit.
                boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, tool_delay);
                co_await timer.async_wait(boost::asio::use_awaitable);
            }
            co_return WorkerToolOutcome { true, "[]" };
        };
        seams.save_text = [this](std::string& unsaved) -> Task<Result<void>> {
            // Saves without text are accepted but not recorded, so the expected steps don't depend
            // on how often the turn calls this seam with nothing to store.
            if (!unsaved.empty())
                record("save " + unsaved);
            // The string belongs to the turn, and emptying it marks the text as stored: the second
            // save in the stream test is then " all" and not "Hi all".
            unsaved.clear();
            co_return Result<void> {};
        };
        seams.emit = [this](WorkerDelta kind, const std::string& text) {
            record(std::string(kind == WorkerDelta::Text ? "text " : "thinking ") + text);
        };
        return seams;
    }

    std::string run(CancelReceiver cancel, milliseconds idle_limit = idle)
    {
        // Success and failure fold into one string, so a case compares a single value. A turn that
        // wrote no text gives "reply " with nothing after it.
        auto text = test.run(run_worker_turn(seams(std::move(cancel)), R"({"runId":"run_1"})", idle_limit));
        return text ? "reply " + text->reply : "error: " + text.error().message;
    }

    std::string run()
    {
        // The sender has to stay in scope until the run returns, since losing it mid-turn ends the
        // turn with the closed-channel error.
        auto [sender, cancel] = make_cancel_signal();
        return run(cancel);
    }

    void record(std::string step)
    {
        std::lock_guard lock(mutex);
        steps.push_back(std::move(step));
    }

    // Runs `act` on another thread once the turn has passed on its first text, so a stop lands
    // mid-stream however slowly the machine runs.
    std::thread once_streaming(std::function<void()> act)
    {
        return std::thread([this, act = std::move(act)] {
            // After ten seconds without a step the loop gives up and act runs anyway, so a turn
            // that never streams is still stopped and the join returns.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                {
                    std::lock_guard lock(mutex);
                    if (!steps.empty())
                        break;
                }
                std::this_thread::sleep_for(milliseconds(5));
            }
            act();
        });
    }

    std::size_t cancels() const { return worker.requests("/api/agent/cancel").size(); }

    FakeWorker worker;
    OllamaTestApp test;
    std::mutex mutex;
    std::vector<std::string> steps;
    milliseconds tool_delay { 0 };
};

// Sets the signal after `delay`, from another thread.
std::thread cancel_after(CancelSender sender, milliseconds delay)
{
    return std::thread([sender, delay] {
        std::this_thread::sleep_for(delay);
        sender.cancel();
    });
}

}

TEST_F(WorkerTurn, FollowsTheStreamAndSavesTextAroundToolCalls)
{
    // The first chunk breaks off inside the type name of the second event, so the partial line
    // must be held until the next chunk completes it. The fourth chunk carries a CRLF line, a
    // blank line to skip and the completed event; the fifth comes after completed and must not
    // reach the reply.
    worker.on("/api/agent/turn", [](const ScriptedRequest&) {
        return FakeWorker::stream(
            { after(0, "{\"type\":\"reasoningDelta\",\"text\":\"hm\"}\n{\"type\":\"textD"),
                after(20, "elta\",\"text\":\"Hi\"}\n"),
                after(20,
                    R"({"type":"toolRequest","requestId":"r1","tool":"list_rules"})"
                    "\n"),
                after(0, "{\"type\":\"textDelta\",\"text\":\" all\"}\r\n\n{\"type\":\"completed\"}\n"),
                after(0, "{\"type\":\"textDelta\",\"text\":\"never read\"}\n") });
    });
    EXPECT_EQ(run(), "reply Hi all");
    // "Hi" is saved before the tool starts, and " all" when the turn completes. The double spaces
    // are the step's own separator followed by the delta's leading space.
    EXPECT_EQ(steps,
        (std::vector<std::string> {
            "thinking hm", "text Hi", "save Hi", "tool list_rules", "text  all", "save  all" }));
    auto turn = worker.requests("/api/agent/turn").at(0);
    EXPECT_EQ(turn.header("Host"), "127.0.0.1:" + std::to_string(worker.port()));
    EXPECT_EQ(turn.header("x-tallowmere-agent-worker-token"), token);
    EXPECT_EQ(turn.body, R"({"runId":"run_1"})");
    EXPECT_EQ(cancels(), 0u);
}

TEST_F(WorkerTurn, AStreamThatEndsWithoutCompletedStillSucceeds)
{
    worker.on("/api/agent/turn", [](const ScriptedRequest&) {
        // No newline follows this event, so the end of the stream has to hand over the held line
        // as if it were complete.
        return FakeWorker::stream({ after(0, R"({"type":"textDelta","text":"Hi"})") });
    });
    EXPECT_EQ(run(), "reply Hi");
}

TEST_F(WorkerTurn, FailuresBeforeTheStreamEndTheTurnWithTheirText)
{
    worker.on("/api/agent/turn", [](const ScriptedRequest&) { return ScriptedAnswer { 500, {}, "boom" }; });
    EXPECT_EQ(run(), "error: Local agent worker failed (500 Internal Server Error): boom");
    worker.on("/api/agent/turn", [](const ScriptedRequest&) {
        return FakeWorker::stream(
            { after(0, "{\"type\":\"error\",\"error\":\"Ollama is not reachable.\"}\n") });
    });
    EXPECT_EQ(run(), "error: Ollama is not reachable.");
    worker.on("/api/agent/turn",
        [](const ScriptedRequest&) { return FakeWorker::stream({ after(0, "{oops}\n") }); });
    EXPECT_TRUE(run().starts_with("error: Invalid agent worker event: "));
}

TEST_F(WorkerTurn, AQuietWorkerIsCancelledAfterTheIdleLimit)
{
    worker.on("/api/agent/turn", [](const ScriptedRequest&) {
        // The final true keeps the connection open after the chunk. Without it the stream would
        // simply end and the turn would succeed with "Hi".
        return FakeWorker::stream({ after(0, "{\"type\":\"textDelta\",\"text\":\"Hi\"}\n") }, true);
    });
    EXPECT_EQ(run(), "error: Local agent worker stopped producing output for 0.3 seconds.");
    auto sent = worker.requests("/api/agent/cancel");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"runId":"run_1"})");
}

TEST_F(WorkerTurn, AToolSlowerThanTwiceTheIdleLimitDoesNotTripIt)
{
    // 300 * 2 + 200 = 800 ms of silence on the stream while the tool runs, so this passes only if
    // tool time does not count against the 300 ms limit.
    tool_delay = idle * 2 + milliseconds(200);
    worker.on("/api/agent/turn", [](const ScriptedRequest&) {
        return FakeWorker::stream({ after(0,
                                        R"({"type":"toolRequest","requestId":"r1","tool":"create_rule"})"
                                        "\n"),
            after(0, "{\"type\":\"completed\"}\n") });
    });
    EXPECT_EQ(run(), "reply ");
    EXPECT_EQ(cancels(), 0u);
}

TEST_F(WorkerTurn, StopWhileWaitingForTheAnswerOrMidStreamSendsOneCancel)
{
    worker.on("/api/agent/turn", [this](const ScriptedRequest&) { return worker.hang(); });
    {
        auto [sender, cancel] = make_cancel_signal();
        // The route hangs without answering, and the stop at 200 ms comes ahead of the 300 ms idle
        // limit that this run takes by default.
        auto stop = cancel_after(sender, milliseconds(200));
        EXPECT_EQ(run(cancel), "error: Agent turn cancelled.");
        stop.join();
        EXPECT_EQ(cancels(), 1u);
    }
    worker.on("/api/agent/turn", [](const ScriptedRequest&) {
        return FakeWorker::stream({ after(0, "{\"type\":\"textDelta\",\"text\":\"Hi\"}\n") }, true);
    });
    auto [sender, cancel] = make_cancel_signal();
    // The hung turn recorded no step, so the list is still empty here and the helper waits for
    // this turn's own text.
    auto stop = once_streaming([sender = sender] { sender.cancel(); });
    EXPECT_EQ(run(cancel, quiet_enough), "error: Agent turn cancelled.");
    stop.join();
    // The count runs over the whole test: one cancel for each of the two stops.
    EXPECT_EQ(cancels(), 2u);
}

TEST_F(WorkerTurn, ASupersededTurnCancelsItsRunAndSaysTheChannelClosed)
{
    worker.on("/api/agent/turn", [](const ScriptedRequest&) {
        return FakeWorker::stream({ after(0, "{\"type\":\"textDelta\",\"text\":\"Hi\"}\n") }, true);
    });
    // Heap storage lets the helper thread destroy the pair in mid-turn. The receiver is copied out
    // first, so the turn keeps a live receiver whose sender has gone.
    auto pair = std::make_unique<CancelPair>(make_cancel_signal());
    auto cancel = pair->receiver;
    auto drop = once_streaming([&pair] { pair.reset(); });
    EXPECT_EQ(run(cancel, quiet_enough), "error: Agent turn cancellation channel closed.");
    drop.join();
    EXPECT_EQ(cancels(), 1u);
}

TEST_F(WorkerTurn, AWorkerThatIsGoneCannotBeContacted)
{
    boost::asio::io_context io;
    // The temporary acceptor gets a free loopback port from the system and closes at the end of
    // this statement, which leaves a port number with no listener behind it.
    std::uint16_t closed = boost::asio::ip::tcp::acceptor(io, { boost::asio::ip::address_v4::loopback(), 0 })
                               .local_endpoint()
                               .port();
    auto signal = make_cancel_signal();
    auto gone = seams(signal.receiver);
    gone.endpoint.port = closed;
    auto text = test.run(run_worker_turn(gone, "{}", idle));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, "Could not contact the local agent worker: Connection refused");
}
