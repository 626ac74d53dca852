/*
 * Sends page calls through Router and checks who gets them and what comes back. Names that begin
 * with "plugin:" go through the permission check to a PluginHandler, here RecordingPlugins; other
 * names go to a dispatcher, which a test may replace with its own function. Answers return through
 * the ReplyChannel of an AnswerLog, labelled by call, so the tests can compare both their content
 * and their order. The small test_table supplies one asynchronous and one synchronous command to
 * show the difference in timing.
 */
#include "app/command_table.hpp"
#include "app/router.hpp"
#include "commands/args.hpp"
#include "commands/command_index.hpp"
#include "commands/dispatch.hpp"
#include "commands/reply.hpp"

#include "tests/support/test_app.hpp"
#include "tests/unit/app/answer_log.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Notes each call that gets past the permission check and answers it with a fixed text, so that
// text in an answer shows the call came here. The scope's patterns are copied into strings, so the
// record does not depend on the call after it ends.
struct RecordingPlugins final : PluginHandler {
    struct Seen {
        std::string plugin, command;
        std::vector<std::string> allow;
    };
    std::vector<Seen> seen;
    void handle_plugin_command(PluginCall call) override
    {
        seen.push_back({ call.plugin, call.command, { call.scope.allow.begin(), call.scope.allow.end() } });
        call.reply.resolve("\"plugin\"");
    }
};

// Counts over the whole program run, so a second test using count_dispatch would see the calls of
// the first.
std::atomic<int> dispatched = 0;
bool count_dispatch(Invocation&&)
{
    ++dispatched;
    return false;
}

// A table of the test's own: an async command that answers its tag after delayMs, a sync echo.
Task<void> delayed_tag(Invocation invocation)
{
    // Runs inside the coroutine, so wrong arguments are also answered by the task itself and not
    // by the code that started it.
    auto args = read_args<std::uint64_t, std::string>(invocation, { "delayMs", "tag" });
    if (!args) {
        invocation.reply.reject(args.error().message);
        co_return;
    }
    // The timer uses the coroutine's own executor, and waiting on it suspends the coroutine
    // without blocking a thread. That lets a later call with a shorter delay finish first.
    boost::asio::steady_timer timer(
        co_await boost::asio::this_coro::executor, std::chrono::milliseconds(std::get<0>(*args)));
    co_await timer.async_wait(boost::asio::use_awaitable);
    respond(invocation.reply, Result<std::string>(std::get<1>(*args)));
}

void echo_tag(Invocation&& invocation)
{
    auto args = read_args<std::string>(invocation, { "tag" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    respond(invocation.reply, Result<std::string>(std::get<0>(*args)));
}

// Rows take a coroutine and a plain function alike, so both kinds of command go through the same
// lookup.
constexpr CommandIndex test_table { std::to_array<CommandRow>({
    { "delayed_tag", delayed_tag },
    { "echo_tag", echo_tag },
}) };

bool dispatch_test_table(Invocation&& invocation)
{
    // The result of the lookup is passed on unchecked, so run_command_row also settles what
    // happens to a name the table does not hold.
    return run_command_row(test_table.find(invocation.name), std::move(invocation));
}

// The defaults describe an ordinary call, from the local page in the main window; a test names
// only what differs. Without an app the pointer is null, which the plugin test relies on.
PageCall call_of(std::string name, nlohmann::json payload, ReplyChannel reply, AppHandle* app = nullptr,
    std::string label = "main", PageOrigin origin = PageOrigin::Local)
{
    return PageCall { std::move(name), std::move(payload), std::move(reply), std::move(label), origin, app };
}

// The value stays in its JSON form, so a string keeps its quotes in the expected texts.
std::string text_of(const CommandReply& reply)
{
    return (reply.ok ? "resolve " : "reject ") + reply.json;
}

} // namespace

TEST(Router, NeverHandsPluginNamesToTheDispatcher)
{
    RecordingPlugins plugins;
    Router router(plugins, count_dispatch);
    AnswerLog log;
    // The first two are admitted and the third is a well-formed name that is not. The last three
    // are malformed: no separator, nothing after the prefix, and one separator too many.
    const char* names[] = { "plugin:app|version", "plugin:opener|open_url", "plugin:window|set_title",
        "plugin:get_client_id", "plugin:", "plugin:app|version|x" };
    for (const char* name : names)
        router.route(call_of(name, nlohmann::json::object(), log.channel(name)));
    // The command is the one admitted above. Here the window label alone leads to the refusal, and
    // in the next call the origin of the page alone.
    router.route(call_of(
        "plugin:app|version", nlohmann::json::object(), log.channel("from other window"), nullptr, "other"));
    router.route(call_of("plugin:app|version", nlohmann::json::object(), log.channel("from remote page"),
        nullptr, "main", PageOrigin::Remote));

    // Six of the eight calls were refused, yet none fell through to the ordinary commands.
    EXPECT_EQ(dispatched.load(), 0);
    ASSERT_EQ(plugins.seen.size(), 2u);
    EXPECT_EQ(plugins.seen[0].plugin, "app");
    EXPECT_EQ(plugins.seen[0].command, "version");
    EXPECT_TRUE(plugins.seen[0].allow.empty());
    EXPECT_EQ(plugins.seen[1].plugin, "opener");
    EXPECT_EQ(plugins.seen[1].command, "open_url");
    // The scope travels with the call: open_url brings its three address patterns, while version
    // has none.
    EXPECT_EQ(plugins.seen[1].allow, (std::vector<std::string> { "https://*", "http://*", "mailto:*" }));

    std::vector<std::string> answers;
    for (const auto& answer : log.answers())
        answers.push_back(answer.call + " → " + text_of(answer.reply));
    EXPECT_EQ(answers,
        (std::vector<std::string> {
            R"(plugin:app|version → resolve "plugin")",
            R"(plugin:opener|open_url → resolve "plugin")",
            R"(plugin:window|set_title → reject "Command plugin:window|set_title not allowed by ACL")",
            R"(plugin:get_client_id → reject "Command plugin:get_client_id not allowed by ACL")",
            R"(plugin: → reject "Command plugin: not allowed by ACL")",
            R"(plugin:app|version|x → reject "Command plugin:app|version|x not allowed by ACL")",
            R"(from other window → reject "Command plugin:app|version not allowed by ACL")",
            R"(from remote page → reject "Command plugin:app|version not allowed by ACL")",
        }));
}

TEST(Router, RejectsNamesNotInTheTableWithTheNameAsSent)
{
    RecordingPlugins plugins;
    // No dispatcher is given, so the names are looked up in the application's own commands.
    Router router(plugins);
    TestApp app;
    // Gives the one known name in the table something to resolve with.
    app.settings.oauth_client_id = "client";
    struct Case {
        const char* name;
        const char* expected;
    };
    // Names must match byte for byte: neither case nor blanks are evened out. The message repeats
    // the name as sent, so a trailing blank leaves two blanks before "not found", and quotes are
    // escaped once by the JSON.
    const Case cases[] = {
        { "get_client_id", R"(resolve "client")" },
        { "Get_client_id", R"(reject "Command Get_client_id not found")" },
        { "GET_CLIENT_ID", R"(reject "Command GET_CLIENT_ID not found")" },
        { "get_client_id ", R"(reject "Command get_client_id  not found")" },
        { " get_client_id", R"(reject "Command  get_client_id not found")" },
        { "Logout", R"(reject "Command Logout not found")" },
        { "logout_", R"(reject "Command logout_ not found")" },
        { "say \"hi\"", R"(reject "Command say \"hi\" not found")" },
        { "", R"(reject "Command  not found")" },
        { "a_name_of_exactly_28_bytes_x", R"(reject "Command a_name_of_exactly_28_bytes_x not found")" },
    };
    for (const auto& c : cases) {
        // A new log for each name, so a size of 1 means this call was answered exactly once.
        AnswerLog log;
        router.route(call_of(c.name, nlohmann::json::object(), log.channel(c.name), &app.handle));
        auto answers = log.answers();
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(text_of(answers[0].reply), c.expected);
    }
    EXPECT_TRUE(plugins.seen.empty());
}

TEST(Router, AsyncCallsAnswerInTheOrderTheyFinishEachToItsOwnCaller)
{
    RecordingPlugins plugins;
    Router router(plugins, dispatch_test_table);
    TestApp app;
    AnswerLog log;
    // The slow call goes first, with 200 ms against 10 ms, so answers in the order of the calls
    // would fail the checks below.
    router.route(call_of(
        "delayed_tag", { { "delayMs", 200 }, { "tag", "slow" } }, log.channel("slow call"), &app.handle));
    router.route(call_of(
        "delayed_tag", { { "delayMs", 10 }, { "tag", "fast" } }, log.channel("fast call"), &app.handle));
    // Both are pending: the dispatcher returned at once.
    EXPECT_TRUE(log.answers().empty());

    auto answers = log.wait_for(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].call + " " + text_of(answers[0].reply), R"(fast call resolve "fast")");
    EXPECT_EQ(answers[1].call + " " + text_of(answers[1].reply), R"(slow call resolve "slow")");
}

TEST(Router, AsyncArgumentErrorsAreAnsweredByTheTask)
{
    RecordingPlugins plugins;
    Router router(plugins, dispatch_test_table);
    TestApp app;
    AnswerLog log;
    // A delay of -5 is valid JSON but does not fit the unsigned type that delayed_tag reads, so
    // the task rejects it before any timer starts.
    router.route(
        call_of("delayed_tag", { { "delayMs", -5 }, { "tag", "x" } }, log.channel("bad"), &app.handle));
    auto answers = log.wait_for(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(text_of(answers[0].reply),
        R"(reject "invalid args `delayMs` for command `delayed_tag`: invalid value: integer `-5`, expected u64")");
}

TEST(Router, SyncCallsAreAnsweredBeforeRouteReturnsInCallOrder)
{
    RecordingPlugins plugins;
    Router router(plugins, dispatch_test_table);
    TestApp app;
    AnswerLog log;
    for (int i = 0; i < 100; ++i) {
        std::string tag = "call " + std::to_string(i);
        router.route(call_of("echo_tag", { { "tag", tag } }, log.channel(tag), &app.handle));
        // Checked after each call and not just at the end: i + 1 answers at this point mean that
        // route did not return before its own answer was in.
        ASSERT_EQ(log.answers().size(), static_cast<std::size_t>(i + 1));
    }
    auto answers = log.answers();
    // Each tag comes back as a JSON string, hence the added quotes.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(answers[i].reply.json, "\"call " + std::to_string(i) + "\"");
}
