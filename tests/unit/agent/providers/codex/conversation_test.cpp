// Whole Codex turns against the stand-in app-server: the bytes the program writes, how the
// notifications become the reply, the tool calls, and every way a turn ends.
#include "tests/unit/agent/providers/codex/codex_test_app.hpp"

#include "agent/providers/agent_runtime_dir.hpp"
#include "agent/tools/approval_answer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <iterator>
#include <sstream>
#include <thread>

namespace {

using nlohmann::json;
using std::chrono::milliseconds;

std::string read_file(const std::filesystem::path& file)
{
    // A file that cannot be opened gives an empty string and no error. The /proc scan needs that,
    // because a process may vanish between listing and reading.
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> split_lines(const std::string& text)
{
    // Line ends are dropped and a final newline adds no empty entry: "a\nb\n" gives two lines. An
    // empty line in the middle is kept.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    // The search resumes behind the inserted text, so a replacement that itself contains the
    // pattern is not replaced again. The pattern must not be empty: it would match at every
    // position and the loop would not end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Our children (zombies included) whose command line names the fake, whether or not it got as far
// as its log.
int children_running_the_fake()
{
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries of /proc that are not processes have no readable stat line, and a process may
        // end during the scan; both are skipped.
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        // The program name stands in parentheses and may hold spaces or brackets itself, so fields
        // are counted from the last ')'. From "42 (a b) S 7" this leaves "S 7": state S, parent 7.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        // Comparing the parent keeps out fakes started by other test processes running at the same
        // time.
        if (parent == ::getpid()
            && read_file(entry.path() / "cmdline").find("fakes/codex/codex") != std::string::npos)
            ++found;
    }
    return found;
}

class CodexConversation : public ::testing::Test {
protected:
    // Runs even when a failed ASSERT has left the test body early, so a child left behind is
    // reported in that case too.
    void TearDown() override { fake.expect_all_gone(); }

    CodexTurnApp turn;
    // Must stay below `turn`: members are built in declaration order and this one takes its folder
    // from the app. It is also destroyed first, while that folder still exists.
    FakeCodex fake { turn.app.temp.path() };
};

TEST_F(CodexConversation, WritesTheOpeningBytesAndStartsTheChildInTheRuntimeFolder)
{
    // A descriptor of ours without close-on-exec: the child must not get it.
    auto sentinel = turn.app.temp.path() / "sentinel";
    // The temporary stream closes at the end of this statement, so the file is written before it
    // is opened below.
    std::ofstream(sentinel) << "x";
    int open_fd = ::open(sentinel.c_str(), O_RDONLY);
    ASSERT_GE(open_fd, 0);
    turn.app.settings.version = "0.1.24";
    fake.play(steps_after(opening_steps(), json::array({ turn_completed_step })));

    // The sentinel stays open for the whole turn, which covers the moment the child is started. It
    // is closed before the ASSERT that follows, so a failed turn does not leave it open.
    auto outcome = turn.run("Hello there");
    ::close(open_fd);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;

    auto runtime = agent_runtime_dir(turn.app.paths);
    ASSERT_TRUE(runtime.has_value());
    // The runtime folder lies below a temporary folder and differs from run to run, so the golden
    // file holds "{cwd}" in its place.
    auto golden
        = replace_all(read_file(TALLOWMERE_GOLDEN_DIR "/codex_happy.jsonl"), "{cwd}", runtime->string());
    // A missing golden file reads as empty text; this check tells that apart from a real
    // difference in the lines.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(fake.lines(), split_lines(golden));

    // The first log entry describes the child's start: its arguments, folder, parent and open
    // descriptors.
    auto start = fake.entries().at(0);
    EXPECT_EQ(start["argv"], json::array({ "app-server" }));
    EXPECT_EQ(start["cwd"], runtime->string());
    // Our own process id as the parent shows that no shell or helper process stands in between.
    EXPECT_EQ(start["ppid"], ::getpid());
    // The comparison goes by the path behind the descriptor, so the sentinel is found whatever
    // number it has in the child.
    for (const auto& [fd, target] : start["fds"].items())
        EXPECT_NE(target, sentinel.string()) << "descriptor " << fd << " was inherited";
}

// `turn_result` is what the fake answers to turn/start, and `steps` follow it. `reply` and
// `deltas` are checked apart because they can differ: text found in the turn/start result joins
// the reply without being streamed.
struct TextCase {
    const char* name;
    json turn_result;
    json steps;
    std::string reply;
    std::vector<std::string> deltas;
};

TEST_F(CodexConversation, NotificationsBecomeTheReply)
{
    auto delta = [](json params) { return notify_step("item/agentMessage/delta", std::move(params)); };
    auto completed = [](json item) { return notify_step("item/completed", { { "item", std::move(item) } }); };
    auto agent = [](const char* text) { return json { { "type", "agentMessage" }, { "text", text } }; };
    // A turn/start result without items, so the reply can come from the notifications alone.
    json no_items = { { "turn", { { "id", "turn-1" } } } };
    // In the first row "Hel" and "lo" make "Hello", and the completed item with the same text adds
    // nothing. Without deltas the first completed item supplies both the reply and a single delta,
    // and the second is dropped. Items of the turn/start result are joined by a blank line and the
    // reasoning item is left out. An empty delta is not passed on, and malformed params or an
    // unknown answer id leave the turn running.
    std::vector<TextCase> cases {
        { "deltas, then the same text completed", no_items,
            { delta({ { "delta", "Hel" } }), delta({ { "delta", "lo" } }), completed(agent("Hello")) },
            "Hello", { "Hel", "lo" } },
        { "no deltas, two completed items", no_items,
            { completed(agent("first")), completed(agent("second")) }, "first", { "first" } },
        { "items of the turn/start result",
            { { "turn",
                { { "items",
                    json::array({ agent("a"), { { "type", "reasoning" }, { "text", "hidden" } },
                        agent("b") }) } } } },
            json::array(), "a\n\nb", {} },
        { "the three delta forms", no_items,
            { delta({ { "delta", "x" } }), delta({ { "text", "y" } }),
                delta({ { "delta", { { "text", "z" } } } }), delta({ { "delta", "" } }) },
            "xyz", { "x", "y", "z" } },
        { "agent_message with content", no_items,
            json::array({ completed({ { "type", "agent_message" }, { "content", "c" } }) }), "c", { "c" } },
        { "params that are not objects, an answer nobody waits for", no_items,
            { notify_step("item/agentMessage/delta", "text"),
                notify_step("item/completed", json::array({ 1 })), notify_step("turn/started", 5),
                { { "raw", "{\"id\":99,\"result\":{}}\n" } }, delta({ { "delta", "ok" } }) },
            "ok", { "ok" } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new app and fake for each row, so that deltas, stored messages and log lines of one
        // row cannot show up in the next.
        CodexTurnApp fresh;
        FakeCodex scenario(fresh.app.temp.path());
        auto steps = steps_after(opening_steps(test.turn_result), test.steps);
        // Rows list just their text steps; the notification that ends the turn is added here for
        // all of them.
        steps.push_back(turn_completed_step);
        scenario.play(steps);

        auto outcome = fresh.run();
        ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
        EXPECT_EQ(outcome->reply, test.reply);
        EXPECT_EQ(fresh.text_deltas(), test.deltas);
        // However many deltas arrived, the text is stored as one message.
        ASSERT_EQ(outcome->stored_messages.size(), 1u);
        EXPECT_EQ(outcome->stored_messages[0].content, test.reply);
        // TearDown checks the fixture's fake, not this one, so each row has to check its own.
        scenario.expect_all_gone();
    }
}

TEST_F(CodexConversation, AThousandDeltasArriveInOrder)
{
    json rest = json::array();
    std::vector<std::string> expected;
    std::string reply;
    for (int i = 0; i < 1000; ++i) {
        // The number and the trailing space make each piece distinct, so a lost, doubled, merged
        // or swapped delta shows in the comparison.
        expected.push_back(std::to_string(i) + " ");
        reply += expected.back();
        rest.push_back(notify_step("item/agentMessage/delta", { { "delta", expected.back() } }));
    }
    rest.push_back(turn_completed_step);
    fake.play(steps_after(opening_steps(), rest));

    auto outcome = turn.run();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    EXPECT_EQ(turn.text_deltas(), expected);
    EXPECT_EQ(outcome->reply, reply);
}

// A delta notification whose whole line nests `levels` deep (the message and its params are two).
std::string nested_delta(std::size_t levels)
{
    // The two objects count as two levels and the arrays supply the rest: 64 levels means 62
    // brackets on each side. `levels` must be at least 2, because the unsigned subtraction would
    // wrap around.
    return R"({"jsonrpc":"2.0","method":"item/agentMessage/delta","params":{"x":)"
        + std::string(levels - 2, '[') + std::string(levels - 2, ']') + "}}\n";
}

// `failure` is compared as the whole error message, not as a part of it.
struct EndingCase {
    const char* name;
    json steps; // after the opening
    std::optional<std::string> failure; // none: the turn succeeds
};

TEST_F(CodexConversation, EveryEndingOfTheTurn)
{
    std::string long_text(2'000, 'a');
    // These params hold no message field, so the error shows them as JSON text. That text starts
    // with the 9 characters {"data":" and is cut at 1,200, which leaves 1,191 letters before the
    // dots.
    auto long_failure = json { { "data", long_text } }.dump();
    // An interrupted turn counts as a success, as does a completion whose turn is a plain string.
    // A failure takes its text from a message or detail field if there is one; otherwise the
    // params are shown as JSON, which is why "boom" keeps its quotes and an empty object reads
    // "{}". The rows nested too deep need no completion step, since the refusal itself ends the
    // turn; the row at exactly 64 levels does need one.
    std::vector<EndingCase> cases {
        { "interrupted",
            json::array({ notify_step("turn/completed", { { "turn", { { "status", "interrupted" } } } }) }),
            std::nullopt },
        { "turn a string", json::array({ notify_step("turn/completed", { { "turn", "done" } }) }),
            std::nullopt },
        { "status in the params themselves",
            json::array({ notify_step("turn/completed", { { "status", "completed" } }) }), std::nullopt },
        { "failed with a message",
            json::array({ notify_step("turn/completed",
                { { "turn", { { "status", "failed" }, { "error", { { "message", "quota" } } } } } }) }),
            "quota" },
        { "failed without one",
            json::array({ notify_step("turn/completed", { { "turn", { { "status", "failed" } } } }) }),
            "Codex turn failed." },
        { "error params a string", json::array({ notify_step("error", "boom") }), "\"boom\"" },
        { "turn/failed empty", json::array({ notify_step("turn/failed", json::object()) }), "{}" },
        { "turn/failed detail", json::array({ notify_step("turn/failed", { { "detail", "d" } }) }), "d" },
        { "codex/event/error nested message",
            json::array({ notify_step("codex/event/error", { { "error", { { "message", "nested" } } } }) }),
            "nested" },
        { "a long failure", json::array({ notify_step("turn/failed", { { "data", long_text } }) }),
            long_failure.substr(0, 1200) + "..." },
        { "the child exits", json::array({ { { "exit", 0 } } }), "Codex app-server exited." },
        // Lines are read within the bridge's limits; a line past them is never built.
        { "a notification nested 200,000 levels", json::array({ { { "raw", nested_delta(200'000) } } }),
            "Refused a Codex app-server message: it is nested deeper than 64 levels or larger than 16 MiB" },
        { "a notification nested 65 levels", json::array({ { { "raw", nested_delta(65) } } }),
            "Refused a Codex app-server message: it is nested deeper than 64 levels or larger than 16 MiB" },
        { "a notification nested 64 levels",
            json::array({ { { "raw", nested_delta(64) } }, turn_completed_step }), std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CodexTurnApp fresh;
        FakeCodex scenario(fresh.app.temp.path());
        scenario.play(steps_after(opening_steps(), test.steps));

        auto outcome = fresh.run();
        if (test.failure) {
            ASSERT_FALSE(outcome.has_value());
            EXPECT_EQ(outcome.error().message, *test.failure);
        } else {
            EXPECT_TRUE(outcome.has_value()) << outcome.error().message;
        }
        scenario.expect_all_gone();
    }
}

TEST_F(CodexConversation, AThreadStartWithoutAnIdFailsTheTurn)
{
    // The last step keeps the child alive, so the turn has to fail over the missing id and not
    // because the child exited.
    fake.play(json::array({
        { { "expect", "initialize" } },
        { { "expect", "initialized" } },
        { { "expect", "thread/start" }, { "result", json::object() } },
        { { "hang", true } },
    }));
    auto outcome = turn.run();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, "Codex app-server did not return a thread id.");
}

TEST_F(CodexConversation, AnAnswerPastTheLimitsFailsTheRequestAndTheChildIsStillEnded)
{
    std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    // The fake withholds its own answer and sends this raw line instead. It carries id 1, the id
    // of the initialize request, so the refusal reaches a request that is being waited for.
    fake.play(json::array({ { { "expect", "initialize" }, { "noAnswer", true } },
        { { "raw", R"({"id":1,"jsonrpc":"2.0","result":)" + deep + "}\n" } }, { { "hang", true } } }));
    auto outcome = turn.run();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message,
        "Refused a Codex app-server message: it is nested deeper than 64 levels or larger than 16 MiB");
    // Counted as soon as the turn has returned: ending the child belongs to the turn, even when it
    // fails during the handshake.
    EXPECT_EQ(children_running_the_fake(), 0);
}

TEST_F(CodexConversation, AnUnansweredInitializeTimesOutAndTheChildIsStillEnded)
{
    fake.play(json::array({ { { "expect", "initialize" }, { "noAnswer", true } }, { { "hang", true } } }));
    // The shortened limit of one second lets the wait run out quickly. The child hangs, so its
    // exit cannot end the turn first.
    auto outcome = turn.run("Hello", AgentApprovalMode::Auto, codex_test_timings(milliseconds(1'000)));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, "Timed out waiting for Codex app-server.");
    EXPECT_EQ(children_running_the_fake(), 0);
}

TEST_F(CodexConversation, ARuntimeFolderThatIsAFileStartsNoChild)
{
    std::filesystem::create_directories(turn.app.paths.data_dir);
    // A plain file takes the name of the runtime folder, so creating the folder fails. The data
    // folder has to exist before this file can be written.
    std::ofstream(turn.app.paths.data_dir / "agent-runtime") << "not a folder";
    // The scenario is a complete one, so a child started by mistake would run and leave entries in
    // the log.
    fake.play(steps_after(opening_steps(), json::array({ turn_completed_step })));

    auto outcome = turn.run();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, "Could not create agent runtime dir: Not a directory");
    // A started child logs its start first, so an empty log shows that none ran.
    EXPECT_TRUE(fake.entries().empty());
}

TEST_F(CodexConversation, TextBeforeAToolCallIsStoredBeforeTheToolMessage)
{
    fake.play(steps_after(opening_steps(),
        json::array({
            notify_step("item/agentMessage/delta", { { "delta", "Checking." } }),
            { { "request", "item/tool/call" }, { "id", 7 },
                { "params",
                    { { "tool", "list_rules" }, { "callId", "call-1" }, { "arguments", json::object() } } } },
            notify_step("item/agentMessage/delta", { { "delta", "No rules yet." } }),
            turn_completed_step,
        })));

    auto outcome = turn.run();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    // The two pieces are joined with nothing between them, although a tool call came in the
    // middle.
    EXPECT_EQ(outcome->reply, "Checking.No rules yet.");
    ASSERT_EQ(outcome->stored_messages.size(), 2u);

    auto messages = list_message(turn.app.handle, tools_account, turn.chat.chat_id);
    ASSERT_TRUE(messages.has_value());
    std::vector<std::pair<AgentMessageRole, std::string>> seen;
    // Tool content is blanked because just the place of the tool message in the chat matters here.
    for (const auto& message : *messages)
        seen.emplace_back(message.role, message.role == AgentMessageRole::Tool ? "" : message.content);
    std::vector<std::pair<AgentMessageRole, std::string>> expected {
        { AgentMessageRole::User, "Tidy my inbox" }, { AgentMessageRole::Assistant, "Checking." },
        { AgentMessageRole::Tool, "" }, { AgentMessageRole::Assistant, "No rules yet." }
    };
    EXPECT_EQ(seen, expected);

    auto lines = fake.lines();
    // The opening takes four lines (initialize, initialized, thread/start, turn/start), so the
    // answer to the tool call is the fifth, at index 4.
    ASSERT_EQ(lines.size(), 5u);
    auto answer = json::parse(lines[4]);
    EXPECT_EQ(answer["id"], 7);
    EXPECT_EQ(answer["jsonrpc"], "2.0");
    EXPECT_EQ(answer["result"]["success"], true);
    EXPECT_EQ(answer["result"]["contentItems"][0]["type"], "inputText");
    EXPECT_TRUE(answer["result"]["contentItems"][0]["text"].is_string());
}

// `success` is the flag inside the tool answer; the turn itself succeeds in each row, including
// those where the tool is refused.
struct ToolAnswerCase {
    const char* name;
    json params;
    bool success;
    std::optional<std::string> text; // none: not checked
};

TEST_F(CodexConversation, ToolCallsAreAnsweredWithTheirOwnId)
{
    // The scripted output has 20,000 characters; the answer keeps 16,000 and adds three dots,
    // 16,003 in total.
    std::vector<ToolAnswerCase> cases {
        { "a long output is cut",
            { { "tool", "gmail_search_threads" }, { "arguments", { { "query", "in:inbox" } } } }, true,
            std::string(16'000, 'x') + "..." },
        { "a tool the account may not use",
            { { "tool", "gmail_trash_thread" }, { "arguments", { { "threadId", "t" } } } }, false,
            std::nullopt },
        { "a tool that is not a string", { { "tool", 5 } }, false,
            "This request type is not available in Tallowmere." },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CodexTurnApp fresh;
        ScriptedGmail gmail(std::string(20'000, 'x'));
        FakeCodex scenario(fresh.app.temp.path());
        scenario.play(steps_after(opening_steps(),
            json::array({ { { "request", "item/tool/call" }, { "id", "call-7" }, { "params", test.params } },
                turn_completed_step })));

        auto outcome = fresh.run();
        ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
        auto lines = scenario.lines();
        ASSERT_EQ(lines.size(), 5u);
        auto answer = json::parse(lines[4]);
        // The request id is a string here and a number in the test above; it has to come back with
        // the same type.
        EXPECT_EQ(answer["id"], "call-7");
        EXPECT_EQ(answer["result"]["success"], test.success);
        if (test.text) {
            EXPECT_EQ(answer["result"]["contentItems"][0]["text"], *test.text);
        }
        scenario.expect_all_gone();
    }
}

TEST_F(CodexConversation, AnApprovalSlowerThanTheMessageLimitDoesNotTimeOut)
{
    fake.play(steps_after(opening_steps(),
        json::array({
            { { "request", "item/tool/call" }, { "id", 7 },
                { "params",
                    { { "tool", "create_rule" }, { "arguments", { { "text", "File receipts" } } } } } },
            turn_completed_step,
        })));
    auto limit = milliseconds(300);
    // Started without waiting for the result, because this thread has to give the approval while
    // the turn is still running.
    auto running
        = turn.start("Hello", AgentApprovalMode::Auto, codex_test_timings(milliseconds(5'000), limit));
    running.sender.reset();

    auto request = turn.app.agent_events.wait_for("toolApprovalRequested");
    ASSERT_FALSE(request.is_null());
    // The pause begins once the approval is known to be pending and lasts 900 ms, three times the
    // message limit of 300 ms.
    std::this_thread::sleep_for(3 * limit);
    auto answered = respond_agent_tool_approval(
        turn.app.handle, request["requestId"].get<std::string>(), true, std::nullopt);
    ASSERT_TRUE(answered.has_value()) << answered.error().message;

    // Waiting has to come after the approval; the turn cannot finish before it is given.
    auto outcome = CodexTurnApp::wait(running);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
    auto answer = json::parse(fake.lines().at(4));
    EXPECT_EQ(answer["result"]["success"], true);
}

}
