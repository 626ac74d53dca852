// The model side of a turn as the turn command runs it: the provider the account's configuration
// names, the errors when that provider cannot be used, and the turn's cancel signal reaching it.
#include "agent/turn_command/turn_driver.hpp"

#include "agent/providers/ollama/worker_slot.hpp"
#include "tests/unit/agent/providers/codex/codex_test_app.hpp"
#include "tests/unit/agent/providers/ollama/fake_ollama_program.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::milliseconds;

// Writes "Hello", asks for list_rules, then closes with a sentence once it has the result.
const json tool_round_trip = list_rules_round_trip();

// One piece of text and then the end of the turn: the shortest exchange that gives a reply.
const json codex_says_hi = steps_after(opening_steps(),
    json::array(
        { notify_step("item/agentMessage/delta", { { "delta", "Hi from Codex." } }), turn_completed_step }));

// The turn is never completed after "Hel", so a test that plays this can end only through the
// cancel signal or a time limit.
const json codex_writes_then_hangs = steps_after(opening_steps(),
    json::array({ notify_step("item/agentMessage/delta", { { "delta", "Hel" } }), { { "hang", true } } }));

enum class Script { None, Real, ExitsAtOnce };

// Drives whole turns through drive_agent_turn. The app and chat are new for each test, but the
// worker sits in a slot shared by the process, so the fixture has to clear it.
class TurnDriverTest : public ::testing::Test {
protected:
    TurnDriverTest()
    {
        // A worker left running by an earlier test would be found healthy and reused, and its
        // settings would decide this test's result.
        stop_local_agent_worker();
        // Points the program at a folder that starts out empty, so install alone decides whether a
        // worker script is found there.
        app.paths.resource_dir = app.temp.path() / "resources";
        app.configure({ AgentCapability::Read });
        chat = app.start_chat();
    }
    // Runs before the members are destroyed, so the worker ends while the app and its temporary
    // folder still exist.
    ~TurnDriverTest() override { stop_local_agent_worker(); }

    // The worker script where the program looks first; the stand-in logs each start beside it.
    void install(Script script)
    {
        if (script == Script::None)
            return;
        fs::create_directories(script_folder());
        fs::copy_file(script == Script::Real ? AGENT_WORKER_SCRIPT : FAKE_AGENT_WORKER,
            script_folder() / "agent-worker.js", fs::copy_options::overwrite_existing);
        // The stream is a temporary that closes with this statement, so the mode is on disk before
        // a worker can start.
        if (script == Script::ExitsAtOnce)
            std::ofstream(script_folder() / "mode.json") << R"({"mode":"exit"})";
    }
    fs::path script_folder() const { return app.paths.resource_dir / "_up_" / ".bundle-resources"; }

    // Roomy limits for Node on a loaded machine; a worker that exits ends the readiness wait itself.
    AgentToolContext context(AgentProviderId provider, std::optional<std::string> model,
        CancelReceiver cancel, const ChatStart& of_chat)
    {
        // Loads the saved configuration and then changes provider and model in this copy only; the
        // stored configuration stays as the fixture wrote it.
        auto context = app.context(of_chat, AgentApprovalMode::Auto, std::move(cancel));
        context.config.provider_id = provider;
        context.config.ollama_model = std::move(model);
        // Replaces all the timings at once, so the worker limits have to be set after it.
        context.timings = codex_test_timings();
        context.timings.worker_probe = milliseconds(3'000);
        context.timings.worker_ready = milliseconds(30'000);
        context.timings.worker_poll = milliseconds(20);
        context.timings.worker_idle = milliseconds(10'000);
        return context;
    }
    // The usual case: the fixture's own chat and signal, with a model that tests about something
    // else need not name.
    AgentToolContext context(AgentProviderId provider, std::optional<std::string> model = "llama3.2:3b")
    {
        return context(provider, std::move(model), signal.receiver, chat);
    }

    // The prefix keeps the two outcomes apart, so an error whose text equals an expected reply
    // can't pass for one.
    static std::string text_of(const Result<AgentTurnOutcome>& outcome)
    {
        return outcome ? "reply: " + outcome->reply : "error: " + outcome.error().message;
    }
    // Waits for the turn to end before returning, so a context built inside the call's argument
    // lives long enough for the task that refers to it.
    std::string drive(const AgentToolContext& turn, std::string content = "Tidy my inbox")
    {
        return text_of(app.run(drive_agent_turn(turn, std::move(content))));
    }

    // Gives -1 when the slot is empty. It only looks at the slot and starts nothing.
    pid_t worker_pid()
    {
        return local_worker_slot().with_worker(
            [](std::optional<ChildProcess>& worker) { return worker ? worker->pid() : -1; });
    }

    // Leaves out events of other chats, so a test that runs a second chat still sees only the
    // fixture's text.
    std::vector<std::string> text_deltas() const
    {
        std::vector<std::string> texts;
        for (const auto& event : app.agent_events.all())
            if (event["type"] == "textDelta" && event["chatId"] == chat.chat_id)
                texts.push_back(event["text"].get<std::string>());
        return texts;
    }

    ToolsTestApp app;
    ChatStart chat;
    CancelPair signal = make_cancel_signal();
};

}

// Runs one turn with each provider in the same app and checks after each that the other provider's
// process was not started.
TEST_F(TurnDriverTest, EachProviderTakesOnlyItsOwnPath)
{
    FakeCodex codex(app.temp.path());
    codex.play(codex_says_hi);

    EXPECT_EQ(drive(context(AgentProviderId::Codex)), "reply: Hi from Codex.");
    EXPECT_EQ(worker_pid(), -1) << "a Codex turn starts no worker";
    ASSERT_EQ(codex.processes().size(), 1u);
    auto lines = codex.lines();
    // Three messages open the conversation before the turn is sent, so turn/start is the fourth
    // line, at index 3.
    ASSERT_EQ(lines.size(), 4u);
    auto turn_start = json::parse(lines[3]);
    EXPECT_EQ(turn_start["method"], "turn/start");
    EXPECT_NE(turn_start.dump().find("Tidy my inbox"), std::string::npos) << "the input carries the request";

    // No script was installed, so this turn stops at the search for the bundle. The error itself
    // shows that the Ollama path was taken.
    EXPECT_EQ(drive(context(AgentProviderId::Ollama)),
        "error: Local agent worker bundle was not found. Run pnpm build:agent-worker.");
    EXPECT_EQ(codex.processes().size(), 1u) << "an Ollama turn starts no app-server";
    codex.expect_all_gone();
}

TEST_F(TurnDriverTest, AnOllamaTurnWithoutAModelFailsBeforeAWorkerIsStarted)
{
    // With a working script in place a worker could be started, so the -1 below shows that the
    // model is checked first.
    install(Script::Real);
    // A missing model, an empty one and one made only of blanks are all treated as no choice.
    for (std::optional<std::string> model : { std::optional<std::string>(), std::optional<std::string>(""),
             std::optional<std::string>(" \t\n ") }) {
        EXPECT_EQ(drive(context(AgentProviderId::Ollama, model)),
            "error: Choose an Ollama model before running the local agent.")
            << (model ? "\"" + *model + "\"" : "absent");
        EXPECT_EQ(worker_pid(), -1);
    }
}

// Follows one turn from the model's request through the tool executor and back, then runs a second
// turn to see that the worker is kept.
TEST_F(TurnDriverTest, AnOllamaTurnRunsThroughTheWorkerAndTheExecutorAndReusesTheWorker)
{
    FakeOllamaProgram ollama(app.temp.path(), tool_round_trip);
    app.settings.ollama_origin = ollama.origin();
    install(Script::Real);

    // The blanks around the model id are deliberate; the request body below must hold it without
    // them.
    auto outcome
        = app.run(drive_agent_turn(context(AgentProviderId::Ollama, "  llama3.2:3b \t"), "Tidy my inbox"));
    ASSERT_TRUE(outcome) << outcome.error().message;
    // The reply joins the text from before and after the tool call, while each half is stored as
    // its own message.
    EXPECT_EQ(outcome->reply, "Hello You have no rules.");
    std::vector<std::string> stored;
    for (const auto& message : outcome->stored_messages)
        stored.push_back(message.content);
    EXPECT_EQ(stored, (std::vector<std::string> { "Hello", "You have no rules." }))
        << "the text before the tool call is stored before it";
    // The deltas are passed on as they were written, so the second keeps its leading space; the
    // stored message has it trimmed.
    EXPECT_EQ(text_deltas(), (std::vector<std::string> { "Hello", " You have no rules." }));
    auto tools = app.tool_parts(chat);
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0]["tool"], "list_rules") << tools[0].dump();
    EXPECT_EQ(tools[0]["status"], "succeeded") << tools[0].dump();

    auto bodies = ollama.chat_bodies(app);
    // One turn with a tool call takes two requests: the first ends in the call, and the second
    // sends the tool's result back for the closing sentence.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0]["model"], "llama3.2:3b") << "the model id is sent trimmed";
    EXPECT_EQ(bodies[0]["messages"][1]["content"],
        "Recent local chat history:\nUser: Tidy my inbox\n\nCurrent user request:\nTidy my inbox");
    EXPECT_EQ(bodies[1]["messages"].back()["role"], "tool");
    EXPECT_EQ(bodies[1]["messages"].back()["tool_name"], "list_rules");

    // A second turn, in a chat without messages, finds the same worker healthy.
    auto first_worker = worker_pid();
    // Without this check the comparison after the second turn would also hold if no worker ran at
    // all, as -1 equals -1.
    ASSERT_NE(first_worker, -1);
    auto empty_chat = create_chat_record(app.handle, tools_account, std::nullopt);
    ASSERT_TRUE(empty_chat);
    // The message id is empty because this chat has no user message, which is also why its history
    // reads "No prior messages."
    auto second = context(AgentProviderId::Ollama, "llama3.2:3b", signal.receiver, { empty_chat->id, "" });
    EXPECT_EQ(drive(second, "Anything new?"), "reply: Hello You have no rules.");
    EXPECT_EQ(worker_pid(), first_worker);
    bodies = ollama.chat_bodies(app);
    // The log keeps the first turn's two requests, so the second turn adds numbers three and four
    // and begins at index 2.
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_EQ(bodies[2]["messages"][1]["content"],
        "Recent local chat history:\nNo prior messages.\n\nCurrent user request:\nAnything new?");
}

// One way a worker can be of no use: name becomes the end of the test's name, and expected is the
// error text without its prefix.
struct UnusableWorker {
    const char* name;
    Script script;
    const char* expected;
};

class TurnDriverUnusableWorker : public TurnDriverTest,
                                 public ::testing::WithParamInterface<UnusableWorker> { };

// Whatever stage the failure comes from, the turn ends with that stage's own message and sends no
// text to the chat.
TEST_P(TurnDriverUnusableWorker, EndsTheTurnWithItsText)
{
    // Port 9 (discard) has no listener on the loopback interface.
    app.settings.ollama_origin = "http://127.0.0.1:9";
    install(GetParam().script);
    EXPECT_EQ(drive(context(AgentProviderId::Ollama)), std::string("error: ") + GetParam().expected);
    EXPECT_TRUE(text_deltas().empty());
}

// The cases go further along the start each time: no script to run, a script that quits before it
// is ready, and a ready worker that can't reach Ollama.
INSTANTIATE_TEST_SUITE_P(Cases, TurnDriverUnusableWorker,
    ::testing::Values(UnusableWorker { "NoScript", Script::None,
                          "Local agent worker bundle was not found. Run pnpm build:agent-worker." },
        UnusableWorker {
            "ScriptExitsAtOnce", Script::ExitsAtOnce, "The local agent worker did not become ready." },
        UnusableWorker { "OllamaNotListening", Script::Real, "Ollama is not reachable." }),
    [](const auto& info) { return std::string(info.param.name); });

// A signal set or closed before the driver starts: each provider ends at its first wait on it.
struct EarlySignal {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
    // must differ from the others.
    const char* name;
    AgentProviderId provider;
    bool cancelled; // else every sender is gone
    const char* expected;
};

class TurnDriverEarlySignal : public TurnDriverTest, public ::testing::WithParamInterface<EarlySignal> { };

TEST_P(TurnDriverEarlySignal, EndsTheTurnWithTheSignalsText)
{
    // Both providers are set up whichever one is tested, and both stall after "Hel". A turn that
    // missed the signal could therefore not finish with a reply.
    FakeOllamaProgram ollama(app.temp.path(), stalls_after_hel());
    app.settings.ollama_origin = ollama.origin();
    install(Script::Real);
    FakeCodex codex(app.temp.path());
    codex.play(codex_writes_then_hangs);

    // Uses a pair of its own, since the fixture keeps its sender for the whole test and its signal
    // could never count as closed.
    auto [sender, receiver] = make_cancel_signal();
    auto turn = context(GetParam().provider, "llama3.2:3b", receiver, chat);
    // The optional lets the sender be dropped at a chosen moment. When cancelled it stays alive
    // through the turn, so the turn sees a cancel and not a closed channel.
    std::optional<CancelSender> held(std::move(sender));
    if (GetParam().cancelled)
        held->cancel();
    else
        held.reset();
    EXPECT_EQ(drive(turn), std::string("error: ") + GetParam().expected);
    codex.expect_all_gone();
}

// Both providers must give the same text for the same signal, so the error doesn't depend on which
// one was running.
INSTANTIATE_TEST_SUITE_P(Cases, TurnDriverEarlySignal,
    ::testing::Values(
        EarlySignal { "OllamaCancelled", AgentProviderId::Ollama, true, "Agent turn cancelled." },
        EarlySignal {
            "OllamaClosed", AgentProviderId::Ollama, false, "Agent turn cancellation channel closed." },
        EarlySignal { "CodexCancelled", AgentProviderId::Codex, true, "Agent turn cancelled." },
        EarlySignal {
            "CodexClosed", AgentProviderId::Codex, false, "Agent turn cancellation channel closed." }),
    [](const auto& info) { return std::string(info.param.name); });

// A Stop while the model is writing: the provider's own stop is made, and the turn says so.
class TurnDriverMidStreamStop : public TurnDriverTest,
                                public ::testing::WithParamInterface<AgentProviderId> { };

// Starts the turn in the background, because the cancel has to come from outside while the model
// is still writing.
TEST_P(TurnDriverMidStreamStop, ReachesTheProvider)
{
    FakeOllamaProgram ollama(app.temp.path(), stalls_after_hel());
    app.settings.ollama_origin = ollama.origin();
    install(Script::Real);
    FakeCodex codex(app.temp.path());
    codex.play(codex_writes_then_hangs);

    auto turn = context(GetParam()); // the turn's context outlives its task, as in the turn command
    auto running = app.start(drive_agent_turn(turn, "Tidy my inbox"));
    // Waits for the first text to arrive. A cancel sent before that would test the early signal
    // again and not a stop in the middle of an answer.
    ASSERT_FALSE(app.agent_events.wait_for("textDelta").is_null());
    signal.sender.cancel();
    // Bounds the wait, so a turn that ignores the stop is reported here; get() alone would wait
    // for it without limit.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(text_of(running.get()), "error: Agent turn cancelled.");
    // Text sent before the stop is not taken back, and nothing follows it.
    EXPECT_EQ(text_deltas(), (std::vector<std::string> { "Hel" }));

    // The interrupt is written just before the child is killed, so whether the child logged it
    // is left open; that the child is gone is not.
    if (GetParam() == AgentProviderId::Codex) {
        codex.expect_all_gone();
        return;
    }
    // The worker let go of its Ollama answer once the run was cancelled.
    bool closed = false;
    // The close reaches the log some time after the turn has ended, so it is looked for up to 100
    // times, 20 ms apart: about two seconds plus the reads.
    for (int i = 0; i < 100 && !closed; ++i) {
        // Only a close that states finished as false counts. The defaults make an entry without an
        // event, or without finished, no proof of a broken-off answer.
        for (const auto& entry : ollama.log(app))
            closed = closed || (entry.value("event", "") == "close" && !entry.value("finished", true));
        if (!closed)
            std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_TRUE(closed);
}

// Names the cases by provider, so a failure shows which one missed the stop.
INSTANTIATE_TEST_SUITE_P(Providers, TurnDriverMidStreamStop,
    ::testing::Values(AgentProviderId::Ollama, AgentProviderId::Codex),
    [](const auto& info) { return info.param == AgentProviderId::Ollama ? "Ollama" : "Codex"; });
