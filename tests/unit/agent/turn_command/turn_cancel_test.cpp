/*
 * Runs agent turns against a scripted driver, cancels or replaces them while they are still in
 * flight, and checks the text each one ends with. A test starts a turn on the app's runtime,
 * learns the new chat's id from the store, acts on that chat, and only then reads the turn's
 * future. The drivers here wait for the turn's cancel signal first, so a turn does not finish by
 * itself. The driver slot lives outside the app object, so it has to be filled before a turn
 * starts and emptied when the test ends.
 */
#include "agent/records/chat.hpp"
#include "agent/records/config_store.hpp"
#include "agent/turn_command/turn_command.hpp"
#include "agent/turn_command/turn_driver_slot.hpp"
#include "agent/turns/active_turns.hpp"
#include "tests/unit/agent/turns/turns_test_app.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>

#include <gtest/gtest.h>

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view account = "gmail:a@example.com";

// Declared after the app and after what the driver captures, so it is destroyed before them and
// the slot no longer holds a driver that refers to dead locals.
struct ScriptedDriver {
    explicit ScriptedDriver(TurnDriver driver) { turn_driver_slot().fill(std::move(driver)); }
    ~ScriptedDriver() { turn_driver_slot().clear(); }
};

// Waits for the turn's signal, then lingers as a provider winding down would, and fails with the
// signal's text.
Task<Result<AgentTurnOutcome>> wait_then_linger(
    const AgentToolContext& context, std::chrono::milliseconds linger)
{
    // The wait reports whether the signal was set or its sender went away, and cancel_error turns
    // that into the matching text, so the answer tells a cancel from a replacement.
    auto how = co_await wait_cancel(context.cancel);
    asio::steady_timer timer(co_await asio::this_coro::executor, linger);
    co_await timer.async_wait(asio::use_awaitable);
    co_return cancel_error(how);
}

// Waits for the turn's signal, then keeps the turn running until the test lets it end.
Task<Result<AgentTurnOutcome>> wait_then_hold(
    const AgentToolContext& context, const std::atomic<bool>& release)
{
    auto how = co_await wait_cancel(context.cancel);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Polls the test's flag every 5 ms without blocking a runtime thread. The flag is held by
    // reference and must outlive the turn.
    while (!release) {
        timer.expires_after(5ms);
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return cancel_error(how);
}

std::future<Result<RunAgentTurnResult>> start_turn(TurnsTestApp& app, std::optional<std::string> chat_id)
{
    AgentConfigDraft draft;
    draft.allow_agent_rule_management = false;
    // A second turn in the same app finds the configuration of the first and leaves it alone.
    if (!load_agent_config(app.handle, account).value()) {
        EXPECT_TRUE(save_agent_config(app.handle, account, draft).has_value());
    }
    // Returns while the turn is still running, which is what lets a test cancel it. Without a chat
    // id the turn makes a new chat; with one it continues that chat.
    return start_task(app.runtime,
        run_agent_turn(app.handle, { std::string(account), std::move(chat_id), "hello", {} },
            TurnTimings { 300ms, 300ms }));
}

std::string cancel(TurnsTestApp& app, const std::string& chat_id)
{
    auto result = run_task(app.runtime, cancel_agent_turn(app.handle, std::string(account), chat_id));
    return result ? "null" : result.error().message;
}

std::string chat_of_first_turn(TurnsTestApp& app)
{
    // The chat's id would otherwise arrive only with the finished turn, so it is read from the
    // store once the start event shows the chat is there. This works only while the account has
    // exactly one chat.
    EXPECT_TRUE(app.events.wait_for_event("turnStarted"));
    auto chats = list_chat(app.handle, account);
    EXPECT_TRUE(chats && chats->size() == 1);
    return chats && !chats->empty() ? chats->front().id : std::string();
}

std::string answer_of(std::future<Result<RunAgentTurnResult>>& turn)
{
    // The bound makes a turn that never ends fail with a readable text instead of hanging the
    // test.
    if (turn.wait_for(10s) != std::future_status::ready)
        return "still running";
    auto result = turn.get();
    return result ? result->assistant_message.content : "rejected: " + result.error().message;
}

}

TEST(CancelRunningTurn, EndsTheTurnAsAFailureAndThenFindsNoTurn)
{
    TurnsTestApp app;
    std::atomic<bool> release = false;
    ScriptedDriver driver([&release](const AgentToolContext& context, std::string) {
        return wait_then_hold(context, release);
    });
    auto turn = start_turn(app, std::nullopt);
    auto chat_id = chat_of_first_turn(app);

    // A second cancel while the turn is still winding down is no failure.
    EXPECT_EQ(cancel(app, chat_id), "null");
    EXPECT_EQ(cancel(app, chat_id), "null");
    release = true;
    // A cancelled turn still yields a result whose assistant message carries the failure; a
    // rejected one would read "rejected: ".
    EXPECT_EQ(answer_of(turn), "I could not complete that agent turn yet: Agent turn cancelled.");
    EXPECT_EQ(cancel(app, chat_id), "No active agent turn is running for this chat.");
}

TEST(CancelRunningTurn, StopThenResendLeavesTheNewTurnCancellable)
{
    TurnsTestApp app;
    ScriptedDriver driver(
        [](const AgentToolContext& context, std::string) { return wait_then_linger(context, 200ms); });
    auto first = start_turn(app, std::nullopt);
    auto chat_id = chat_of_first_turn(app);
    EXPECT_EQ(cancel(app, chat_id), "null");

    // The first turn still lingers when the second one starts in the same chat.
    auto second = start_turn(app, chat_id);
    EXPECT_EQ(answer_of(first), "I could not complete that agent turn yet: Agent turn cancelled.");
    // The first turn has ended by now, so a second turn still running 100 ms later was not taken
    // down by the first one's cancel or clean-up.
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);

    EXPECT_EQ(cancel(app, chat_id), "null");
    EXPECT_EQ(answer_of(second), "I could not complete that agent turn yet: Agent turn cancelled.");
}

TEST(CancelRunningTurn, ANewTurnOfTheChatEndsTheOlderOneWithoutACancel)
{
    TurnsTestApp app;
    ScriptedDriver driver(
        [](const AgentToolContext& context, std::string) { return wait_then_linger(context, 0ms); });
    auto first = start_turn(app, std::nullopt);
    auto chat_id = chat_of_first_turn(app);
    auto second = start_turn(app, chat_id);
    // Nobody cancelled the first turn: the second registration displaced its sender, so the text
    // is that of a closed channel.
    EXPECT_EQ(answer_of(first),
        "I could not complete that agent turn yet: Agent turn cancellation channel closed.");
    EXPECT_EQ(cancel(app, chat_id), "null");
    EXPECT_EQ(answer_of(second), "I could not complete that agent turn yet: Agent turn cancelled.");
}
