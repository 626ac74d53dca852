/*
 * Checks how the local agent worker is found, started, reused, replaced and stopped, with a fake
 * script run by real Node processes. The fixture installs the script in the app's resource folder
 * and brings the worker up through bring_worker_up. The script takes its behaviour from mode.json
 * and logs each start, so the number of log lines tells a reused worker from a new one. The worker
 * lives in a slot shared by the whole process, so each test has to begin and end with a stop. A
 * mode must be set before the child that should follow it starts.
 */
#include "agent/providers/ollama/worker_process.hpp"
#include "agent/providers/ollama/worker_slot.hpp"

#include "tests/unit/agent/providers/ollama/ollama_test_app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

void write_file(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The fake script installed where the program looks first, with its mode and its log beside it.
class FakeWorkerScript {
public:
    // Uses the first place locate_worker_script looks in, so no other candidate can win. Each
    // script begins in mode "ok".
    explicit FakeWorkerScript(OllamaTestApp& test)
        : m_folder(test.paths.resource_dir / "_up_" / ".bundle-resources")
    {
        fs::create_directories(m_folder);
        fs::copy_file(FAKE_AGENT_WORKER, m_folder / "agent-worker.js");
        set_mode(R"({"mode":"ok"})");
    }
    void set_mode(const std::string& json) const { write_file(m_folder / "mode.json", json); }
    // The log holds one JSON object per line, one for each start. If no child has logged yet, the
    // file cannot be opened and the list is empty.
    std::vector<nlohmann::json> starts() const
    {
        std::vector<nlohmann::json> lines;
        std::ifstream log(m_folder / "log.jsonl");
        for (std::string line; std::getline(log, line);)
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
    fs::path script() const { return m_folder / "agent-worker.js"; }

private:
    fs::path m_folder;
};

// A fresh slot for each test: the binary may run them one after another in one process.
class WorkerProcess : public ::testing::Test {
protected:
    WorkerProcess() { stop_local_agent_worker(); }
    // Runs before the members are destroyed, so the child has ended before its script's folder and
    // the app go away.
    ~WorkerProcess() override { stop_local_agent_worker(); }

    // Gives "port N", "error: …" or "interrupted N". Two calls that return the same "port N" do
    // not prove reuse, as a replacement can keep the port; the tests count the starts for that.
    std::string bring_up(WorkerReadiness limits = fast)
    {
        auto [cancel_sender, cancel] = make_cancel_signal();
        auto result = test.run(bring_worker_up(test.handle, limits, cancel));
        if (auto* interrupted = std::get_if<1>(&result))
            return "interrupted " + std::to_string(static_cast<int>(*interrupted));
        auto& endpoint = std::get<0>(result);
        return endpoint ? "port " + std::to_string(endpoint->port) : "error: " + endpoint.error().message;
    }

    // Gives -1 when the slot holds no worker.
    pid_t worker_pid()
    {
        return local_worker_slot().with_worker(
            [](std::optional<ChildProcess>& worker) { return worker ? worker->pid() : -1; });
    }

    // Roomy enough for Node to start on a busy two-core machine; `short_wait` for the turns meant to
    // give up.
    static constexpr WorkerReadiness fast { milliseconds(30'000), milliseconds(60'000), milliseconds(20) };
    static constexpr WorkerReadiness short_wait { milliseconds(3'000), milliseconds(1'000),
        milliseconds(20) };
    // Must be declared before script, whose constructor reads the resource folder from it.
    OllamaTestApp test;
    FakeWorkerScript script { test };
};

bool has_ended(pid_t pid)
{
    // Signal 0 delivers nothing and only checks that the process exists. A zombie still exists, so
    // ESRCH means the child was reaped as well.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}

TEST(LocateWorkerScript, TakesTheFirstRegularFileOfTheThreeCandidates)
{
    TempDir temp;
    auto resources = temp.path() / "app" / "bin";
    auto runtime = temp.path() / "runtime";
    auto first = resources / "_up_" / ".bundle-resources" / "agent-worker.js";
    auto second = resources / ".." / ".bundle-resources" / "agent-worker.js";
    auto third = runtime / ".bundle-resources" / "agent-worker.js";

    // Looks anew on each call, so the same lambda shows the effect of every file added below.
    auto located = [&] {
        auto found = locate_worker_script(resources, runtime);
        return found ? found->string() : "error: " + found.error().message;
    };
    EXPECT_EQ(located(), "error: Local agent worker bundle was not found. Run pnpm build:agent-worker.");
    // The candidates are filled in from last to first, so each new file has to outrank the one
    // found before.
    write_file(third, "");
    EXPECT_EQ(located(), third.string());
    fs::create_directories(first); // a folder of that name is not the script
    write_file(second, "");
    EXPECT_EQ(located(), second.string()) << "the \"..\" stays in the path";
    fs::remove(first);
    write_file(first, "");
    EXPECT_EQ(located(), first.string());
}

TEST(LocateNode, LooksInTheUsualFoldersThenThePathAndGivesTheCanonicalFile)
{
    TempDir temp;
    auto home = temp.path() / "home";
    auto bin_a = temp.path() / "a";
    auto bin_b = temp.path() / "b";
    write_file(bin_b / "node", "");
    fs::create_directories(bin_a / "node"); // a folder is skipped
    fs::create_directories(home / ".volta" / "bin");
    // The link leads to bin_b's file, so the expected path is the target and not the place where
    // it was found.
    fs::create_symlink(bin_b / "node", home / ".volta" / "bin" / "node");
    auto path = bin_a.string() + ":" + bin_b.string();

    EXPECT_EQ(locate_node(home.string(), path), fs::canonical(bin_b / "node")) << "the link's target";
    EXPECT_EQ(locate_node(std::nullopt, path), fs::canonical(bin_b / "node")) << "HOME unset";
    auto outside = locate_node(std::nullopt, std::nullopt);
    // Only /opt/homebrew/bin and /usr/local/bin are left; this machine has neither node.
    EXPECT_EQ(outside, std::nullopt);
    // The only PATH entry holds a folder named node, which does not count.
    EXPECT_EQ(locate_node(std::nullopt, bin_a.string()), std::nullopt);
}

TEST(WorkerTokenAndPort, SixteenThreadsGetOneTokenAndOnePort)
{
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::set<std::string> tokens;
    std::set<std::uint16_t> ports;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&] {
            auto token = worker_token();
            auto port = reserve_worker_port();
            // Locked only after both calls, so the threads really compete for the token and the
            // port and not for this mutex.
            std::lock_guard lock(mutex);
            // Failures go into the sets as "error" and 0, which the checks on length and port
            // below would catch.
            tokens.insert(token ? *token : "error");
            ports.insert(port ? *port : 0);
        });
    }
    for (auto& thread : threads)
        thread.join();
    // A set keeps equal values once, so a size of one means that all sixteen threads got the same.
    ASSERT_EQ(tokens.size(), 1u);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(tokens.begin()->size(), 43u);
    // This is the URL-safe Base64 alphabet, without padding.
    EXPECT_EQ(
        tokens.begin()->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    EXPECT_NE(*ports.begin(), 0);
}

TEST_F(WorkerProcess, AFirstTurnStartsAtOnceAndLaterTurnsReuseTheWorker)
{
    auto started = std::chrono::steady_clock::now();
    auto first = bring_up();
    EXPECT_TRUE(first.starts_with("port ")) << first;
    // With an empty slot there is nothing to probe, so the start must not use up the 30 s probe
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, fast.probe) << "no probe wait first";
    EXPECT_EQ(bring_up(), first);
    EXPECT_EQ(script.starts().size(), 1u);
}

TEST_F(WorkerProcess, TheChildGetsItsArgumentsVariablesAndListenerAndNothingElse)
{
    auto port = bring_up();
    ASSERT_TRUE(port.starts_with("port ")) << port;
    auto seen = script.starts().at(0);
    EXPECT_EQ(seen["argv"], nlohmann::json::array({ script.script().string() }));
    EXPECT_EQ("port " + seen["port"].get<std::string>(), port);
    // worker_token gives the same token for the life of the process, so asking again here is a
    // fair comparison.
    EXPECT_EQ(seen["token"], *worker_token());
    EXPECT_EQ(seen["origin"], test.settings.ollama_origin);
    // The child gets its socket as descriptor 3; Linux names such a descriptor "socket:" and a
    // number.
    EXPECT_TRUE(seen["fd3"].get<std::string>().starts_with("socket:")) << seen["fd3"];
    EXPECT_EQ(seen["inherited"], nlohmann::json::array());
    EXPECT_EQ(seen["stdout"], "/dev/null");
    EXPECT_EQ(seen["stderr"], "/dev/null");
}

TEST_F(WorkerProcess, AWorkerAnswering500IsReplaced)
{
    script.set_mode(R"({"mode":"500"})");
    // A worker that answers with 500 does not count as ready, so the turn runs into the one-second
    // limit.
    EXPECT_EQ(bring_up(short_wait), "error: The local agent worker did not become ready.");
    // Taken now, because the next bring_up puts another child into the slot. The failed turn
    // leaves this one there.
    pid_t failing = worker_pid();
    // On a loaded machine Node may still be starting: the child reads its mode before it logs its
    // start, so the new mode must wait for that line or the first child serves it too.
    for (int i = 0; i < 500 && script.starts().empty(); ++i)
        std::this_thread::sleep_for(milliseconds(20));
    ASSERT_EQ(script.starts().size(), 1u);
    script.set_mode(R"({"mode":"ok"})");
    EXPECT_TRUE(bring_up().starts_with("port "));
    EXPECT_EQ(script.starts().size(), 2u);
    EXPECT_TRUE(has_ended(failing)) << "reaped, not a zombie";
}

TEST_F(WorkerProcess, AKilledWorkerIsReplacedOnTheSamePortWithTheSameToken)
{
    auto first = bring_up();
    pid_t killed = worker_pid();
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    auto exited
        = [] { return local_worker_slot().with_worker([](auto& worker) { return worker->has_exited(); }); };
    // Waits up to 20 s (2000 times 10 ms) for the exit to show, so that the next turn meets a dead
    // worker and not a dying one.
    for (int i = 0; i < 2000 && !exited(); ++i)
        std::this_thread::sleep_for(milliseconds(10));
    // A worker that had been ready is replaced on its old port.
    EXPECT_EQ(bring_up(), first);
    auto starts = script.starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0]["token"], starts[1]["token"]);
    EXPECT_TRUE(has_ended(killed));
}

TEST_F(WorkerProcess, ASlowWorkerFailsTheTurnAndIsReusedOnceReady)
{
    // The script needs 2 s and short_wait allows 1 s, so the first turn gives up while the child
    // goes on starting.
    script.set_mode(R"({"mode":"slow","delayMs":2000})");
    EXPECT_EQ(bring_up(short_wait), "error: The local agent worker did not become ready.");
    std::this_thread::sleep_for(milliseconds(2'500)); // it is serving by now
    EXPECT_TRUE(bring_up().starts_with("port "));
    // Still one start: the late worker was kept and not replaced.
    EXPECT_EQ(script.starts().size(), 1u);
}

TEST_F(WorkerProcess, AWorkerThatExitsAtOnceFailsBeforeTheLimitAndTheNextGetsANewPort)
{
    // A limit far beyond Node's start-up on a loaded or instrumented build, so only the child's
    // exit can end the wait early.
    constexpr WorkerReadiness roomy { milliseconds(3'000), milliseconds(60'000), milliseconds(20) };
    script.set_mode(R"({"mode":"exit"})");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(bring_up(roomy), "error: The local agent worker did not become ready.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, roomy.ready / 2) << "ended when the child did";
    script.set_mode(R"({"mode":"ok"})");
    EXPECT_TRUE(bring_up().starts_with("port "));
    auto starts = script.starts();
    ASSERT_EQ(starts.size(), 2u);
    // Unlike the killed worker above, this one never became ready, and its successor gets another
    // port.
    EXPECT_NE(starts[0]["port"], starts[1]["port"]);
}

TEST_F(WorkerProcess, TwoFirstTurnsAtOnceStartOneWorker)
{
    auto [cancel_sender, cancel] = make_cancel_signal();
    // Both calls run on threads of their own and share one cancel signal that is never fired.
    auto one = std::async(
        std::launch::async, [&] { return test.run(bring_worker_up(test.handle, fast, cancel)); });
    auto two = std::async(
        std::launch::async, [&] { return test.run(bring_worker_up(test.handle, fast, cancel)); });
    auto first = one.get();
    auto second = two.get();
    ASSERT_TRUE(std::get<0>(first)) << std::get<0>(first).error().message;
    ASSERT_TRUE(std::get<0>(second)) << std::get<0>(second).error().message;
    EXPECT_EQ(std::get<0>(first)->port, std::get<0>(second)->port);
    // Equal ports alone could come from a restart, so the single log line is what proves one
    // start.
    EXPECT_EQ(script.starts().size(), 1u);
}

TEST_F(WorkerProcess, StopEndsTheWorkerAndASecondStopDoesNothing)
{
    bring_up();
    pid_t pid = worker_pid();
    stop_local_agent_worker();
    EXPECT_TRUE(has_ended(pid));
    stop_local_agent_worker();
    // The second stop finds an empty slot and leaves it empty.
    EXPECT_EQ(worker_pid(), -1);
}

TEST_F(WorkerProcess, StopDuringTheReadinessWaitEndsIt)
{
    // The script's delay is as long as the limits given below, so only the Stop can end the wait
    // early.
    script.set_mode(R"({"mode":"slow","delayMs":60000})");
    auto [cancel_sender, cancel] = make_cancel_signal();
    std::thread stopper([sender = cancel_sender] {
        std::this_thread::sleep_for(milliseconds(300));
        sender.cancel();
    });
    auto started = std::chrono::steady_clock::now();
    auto result = test.run(bring_worker_up(
        test.handle, { milliseconds(60'000), milliseconds(60'000), milliseconds(20) }, cancel));
    stopper.join();
    // Index 1 is the interruption; index 0 would hold an endpoint or an error.
    ASSERT_EQ(result.index(), 1u);
    EXPECT_EQ(std::get<1>(result), WorkerInterruption::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(30'000)) << "long before the limit";
}
