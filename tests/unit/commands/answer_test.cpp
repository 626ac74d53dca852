/*
 * Follows a command call from its JSON payload through the argument list into the body and back
 * out as a reply. Each test builds an invocation whose reply channel stores what it receives in
 * the fixture, then compares that reply as text. Synchronous bodies run inside answer_with_args,
 * while asynchronous ones are awaited through the test app.
 */
#include "commands/answer.hpp"
#include "tests/support/test_app.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr ArgList<std::string, std::uint64_t> name_count_args { "name", "count" };
constexpr ArgList<std::string> name_args { "name" };
constexpr ArgList<std::string, std::string> name_other_args { "name", "other" };

// GoogleTest makes a new fixture for each test, so the stored reply and the run count start empty
// each time.
class AnswerWithArgs : public ::testing::Test {
protected:
    Invocation call(const char* payload)
    {
        // The channel captures this, so the reply must arrive while the fixture is alive. A later
        // reply replaces the earlier one.
        return Invocation { "demo", nlohmann::json::parse(payload),
            ReplyChannel([this](CommandReply reply) { answer = std::move(reply); }), &app };
    }

    // Shows which way the call was answered, followed by the reply's JSON, or "no answer" while
    // nothing has arrived.
    std::string answered() const
    {
        return answer ? (answer->ok ? "resolve " : "reject ") + answer->json : "no answer";
    }

    // Has to be declared before app, since members are initialized in order and app refers into
    // it.
    TestApp test_app { { .tasks = 1, .blocking = 1 } };
    AppHandle& app = test_app.handle;
    std::optional<CommandReply> answer;
    int runs = 0;
};

TEST_F(AnswerWithArgs, HandsTheValuesAndTheCallersHandleToTheBodyAndAnswersWithItsResult)
{
    answer_with_args(call(R"({"name":"Ada","count":2})"), name_count_args,
        [this](AppHandle& handle, std::string& name, std::uint64_t count) -> Result<std::string> {
            ++runs;
            EXPECT_EQ(&handle, &app);
            return name + " x" + std::to_string(count);
        });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(answered(), R"(resolve "Ada x2")");

    // The body's own error becomes a rejection, with its text written as a JSON string.
    answer_with_args(call(R"({"name":"Ada"})"), name_args,
        [](AppHandle&, std::string&) -> Result<void> { return Error { "No such name" }; });
    EXPECT_EQ(answered(), R"(reject "No such name")");
}

TEST_F(AnswerWithArgs, RejectsTheFirstBadArgumentWithoutRunningTheBody)
{
    // Both name and other are missing from the payload, but the message speaks of name, the first
    // in the list.
    answer_with_args(call(R"({"count":1})"), name_other_args,
        [this](AppHandle&, std::string&, std::string&) -> Result<void> {
            ++runs;
            return {};
        });
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(answered(),
        R"(reject "invalid args `name` for command `demo`: command demo missing required key name")");
}

TEST_F(AnswerWithArgs, AwaitsAnAsynchronousBodyWhileTheValuesItReferencesStayAlive)
{
    auto body = [](AppHandle&, std::string& name) -> Task<Result<std::string>> {
        // A reference and not a copy: the values read from the payload have to outlive the
        // suspension, or the line after co_await would read a destroyed string.
        const std::string& kept = name; // held across the suspension below
        co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
        co_return kept + "!";
    };
    test_app.run(answer_with_args_async(call(R"({"name":"Ada"})"), name_args, body));
    EXPECT_EQ(answered(), R"(resolve "Ada!")");

    // With the wrong type the body does not get to run; the reply is the reader's message and not
    // "7!".
    test_app.run(answer_with_args_async(call(R"({"name":7})"), name_args, body));
    EXPECT_EQ(answered(),
        R"(reject "invalid args `name` for command `demo`: invalid type: integer `7`, expected a string")");
}

} // namespace
