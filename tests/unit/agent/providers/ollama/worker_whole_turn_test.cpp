// One whole turn through the real worker script and the fake Ollama: the worker is started, the
// model thinks, writes, asks for list_rules, gets its result in the second round and finishes.
#include "agent/providers/ollama/worker_process.hpp"
#include "agent/providers/ollama/worker_protocol.hpp"
#include "agent/providers/ollama/worker_slot.hpp"
#include "agent/providers/ollama/worker_turn.hpp"

#include "tests/unit/agent/providers/ollama/fake_ollama_program.hpp"
#include "tests/unit/agent/providers/ollama/ollama_test_app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::milliseconds;

// The argument is the model's thinking, which the first expected step repeats word for word.
const json scenario = list_rules_round_trip("Looking at the rules.");

class WorkerWholeTurn : public ::testing::Test {
protected:
    // The worker slot is shared by the whole process, while each test has its own fake Ollama
    // origin. A worker left over from another test would talk to the wrong one, so the slot is
    // emptied before and after.
    WorkerWholeTurn() { stop_local_agent_worker(); }
    ~WorkerWholeTurn() override { stop_local_agent_worker(); }

    void install_script(OllamaTestApp& test)
    {
        // The script goes where the worker's start looks for it under the app's resource folder.
        // copy_file throws when the target exists, so this is called once per test app, and before
        // seams.
        auto folder = test.paths.resource_dir / "_up_" / ".bundle-resources";
        fs::create_directories(folder);
        fs::copy_file(AGENT_WORKER_SCRIPT, folder / "agent-worker.js");
    }

    WorkerTurnSeams seams(
        OllamaTestApp& test, CancelReceiver cancel, std::vector<std::string>& steps, std::mutex& mutex)
    {
        // Building the seams also starts the worker. A failed start is thrown because the ASSERT
        // macros work only in functions that return void.
        auto worker = test.run(bring_worker_up(test.handle, {}, cancel));
        auto& endpoint = std::get<0>(worker);
        if (!endpoint)
            throw std::runtime_error(endpoint.error().message);
        // The run id repeats the one in body(). A cancel names its run by this id, so the two have
        // to stay equal for the stop test to reach the right run.
        WorkerTurnSeams seams { *endpoint, "ollama_run_1_0000000000000000", std::move(cancel),
            milliseconds(30'000), milliseconds(5'000), {}, {}, {} };
        // The lambda refers to the caller's list and mutex and is copied into the callbacks, so
        // both must outlive the turn. The lock is needed because the stop test reads the list from
        // a second thread.
        auto record = [&](std::string step) {
            std::lock_guard lock(mutex);
            steps.push_back(std::move(step));
        };
        seams.run_tool = [record](const WorkerToolRequest& request) -> Task<WorkerToolOutcome> {
            record("toolStarted " + request.tool);
            record("toolCompleted " + request.tool);
            co_return WorkerToolOutcome { true, "[]" };
        };
        // Saves are accepted without a record, so the steps hold only deltas and tool events.
        seams.save_text = [](std::string& unsaved) -> Task<Result<void>> {
            unsaved.clear();
            co_return Result<void> {};
        };
        seams.emit = [record](WorkerDelta kind, const std::string& text) {
            record(std::string(kind == WorkerDelta::Text ? "textDelta " : "thinkingDelta ") + text);
        };
        return seams;
    }

    std::string body() const
    {
        WorkerTurnRequest request {
            "ollama_run_1_0000000000000000", "gmail:ada@example.com", "chat_1", "m1",
            "You are the inbox agent.", "Hi", json::parse(R"([{"name":"list_rules","title":"List rules",
            "description":"Lists the rules.","capability":"read","inputSchema":{"type":"object"},"destructive":false}])")
        };
        return worker_turn_request_body(request);
    }
};

}

TEST_F(WorkerWholeTurn, StreamsThinkingTextAndAToolRoundTripThroughTheRealScript)
{
    // The fake needs a folder before the app under test can be built, since that app takes the
    // fake's origin. This first app is there only for its temporary folder.
    OllamaTestApp probe_dir;
    FakeOllamaProgram ollama(probe_dir.temp.path(), scenario);
    OllamaTestApp test(ollama.origin());
    install_script(test);
    std::vector<std::string> steps;
    std::mutex mutex;
    auto [sender, cancel] = make_cancel_signal();
    auto turn_seams = seams(test, cancel, steps, mutex);
    auto text = test.run(run_worker_turn(turn_seams, body(), milliseconds(10'000)));
    ASSERT_TRUE(text) << text.error().message;
    // The reply joins both rounds: "Hello" from before the tool call and " You have no rules."
    // from after it.
    EXPECT_EQ(text->reply, "Hello You have no rules.");
    std::cout << "event order:";
    for (const auto& step : steps)
        std::cout << "\n  " << step;
    std::cout << std::endl;
    EXPECT_EQ(steps,
        (std::vector<std::string> { "thinkingDelta Looking at the rules.", "textDelta Hello",
            "toolStarted list_rules", "toolCompleted list_rules", "textDelta  You have no rules." }));

    json chats = json::array();
    // The log also holds events that are not requests, such as the close that the next test looks
    // for, so a chat request is picked by its path and the presence of a method.
    for (const auto& entry : ollama.log(test))
        if (entry.value("path", "") == "/api/chat" && entry.contains("method"))
            chats.push_back(entry);
    ASSERT_EQ(chats.size(), 2u);
    // The "[]" returned by run_tool must have travelled through the worker into the last message
    // of the second request.
    auto last = chats[1]["body"]["messages"].back();
    std::cout << "round 2 ends with: " << last.dump() << std::endl;
    EXPECT_EQ(last, json({ { "role", "tool" }, { "tool_name", "list_rules" }, { "content", "[]" } }));
}

TEST_F(WorkerWholeTurn, StopMidStreamCancelsTheRunAndTheWorkerLetsOllamaGo)
{
    json stalling = stalls_after_hel();
    OllamaTestApp probe_dir;
    FakeOllamaProgram ollama(probe_dir.temp.path(), stalling);
    OllamaTestApp test(ollama.origin());
    install_script(test);
    std::vector<std::string> steps;
    std::mutex mutex;
    auto [sender, cancel] = make_cancel_signal();
    auto turn_seams = seams(test, cancel, steps, mutex);
    std::thread stop([&, sender = sender] {
        // 500 polls of 10 ms give the first step about five seconds to appear. The stop is then
        // sent in either case, ahead of the ten-second idle limit.
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex);
                if (!steps.empty())
                    break;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        sender.cancel();
    });
    auto text = test.run(run_worker_turn(turn_seams, body(), milliseconds(10'000)));
    stop.join();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, "Agent turn cancelled.");
    bool closed = false;
    // The close can reach the log after the turn has returned, so it is polled for about two
    // seconds. An event without a finished key counts as finished; only an explicit false passes.
    for (int i = 0; i < 100 && !closed; ++i) {
        for (const auto& entry : ollama.log(test))
            closed = closed || (entry.value("event", "") == "close" && !entry.value("finished", true));
        if (!closed)
            std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_TRUE(closed) << "the fake Ollama saw its answer closed early";
}
