/*
 * Checks the cancel signal that links whoever stops a turn to the coroutines waiting on it. A wait
 * ends as changed when a sender sets the signal and as closed when the last sender goes away
 * without setting it, and a set wins over a later drop. The tests cover this first with the signal
 * settled before the wait, then with a wait already pending, then with several threads racing. The
 * last test puts race_cancel on top, where the signal competes with a running operation.
 */
#include "agent/turns/cancel_signal.hpp"
#include "turns_test_app.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <thread>

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

std::string describe(CancelWait how)
{
    return how == CancelWait::Changed ? "changed" : "closed";
}

Task<Result<int>> finish_after(std::chrono::milliseconds delay, int value)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
    co_return value;
}

std::string describe(const Result<int>& result)
{
    return result ? std::to_string(*result) : result.error().message;
}

}

TEST(CancelSignal, EndsAWaitByWhatHappenedToItsSendingEnds)
{
    struct Case {
        const char* name;
        // The sender comes in an optional so that a case can destroy it at a chosen moment. The
        // lambdas capture nothing, which lets them convert to this function pointer.
        void (*act)(std::optional<CancelSender>& sender, CancelReceiver& receiver);
        const char* expected;
    };
    const Case cases[] = {
        { "set before the wait", [](auto& sender, auto&) { sender->cancel(); }, "changed" },
        { "set, then the last sender dropped",
            [](auto& sender, auto&) {
                sender->cancel();
                sender.reset();
            },
            "changed" },
        { "dropped without a set", [](auto& sender, auto&) { sender.reset(); }, "closed" },
        { "a receiver copied after the set",
            [](auto& sender, auto& receiver) {
                sender->cancel();
                // The set is state shared by the receivers and not a one-time message, so a copy
                // made afterwards still sees it.
                auto copy = receiver;
                receiver = copy;
            },
            "changed" },
        { "a copy of the sender outlives the dropped one",
            [](auto& sender, auto&) {
                // Dropping one sender closes nothing while a copy lives, and the copy can still
                // set the signal.
                auto copy = *sender;
                sender.reset();
                copy.cancel();
            },
            "changed" },
    };
    for (const auto& c : cases) {
        TurnsTestApp app;
        auto [sender, receiver] = make_cancel_signal();
        // Moved, not copied: a second live sender here would keep the signal open, and the case
        // that expects closed would never end.
        std::optional<CancelSender> held { std::move(sender) };
        c.act(held, receiver);
        EXPECT_EQ(describe(run_task(app.runtime, wait_cancel(receiver))), c.expected) << c.name;
    }
}

TEST(CancelSignal, WakesAWaitThatBeganBeforeTheSet)
{
    TurnsTestApp app;
    auto [sender, receiver] = make_cancel_signal();
    auto waiting = start_task(app.runtime, wait_cancel(receiver));
    // The timeout shows the wait is really pending, so the set below has to wake it rather than be
    // found at its start.
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    EXPECT_FALSE(receiver.is_cancelled());
    sender.cancel();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(describe(waiting.get()), "changed");
    EXPECT_TRUE(receiver.is_cancelled());
}

TEST(CancelSignal, EveryWaitEndsUnderRandomInterleavingsOnFourThreads)
{
    TurnsTestApp app;
    Runtime runtime { 4, 1 };
    // The fixed seed repeats the same choices and pauses in each run, while the thread scheduling
    // still varies.
    std::mt19937 random(20261216);
    for (int round = 0; round < 1000; ++round) {
        auto [sender, receiver] = make_cancel_signal();
        std::optional<CancelSender> held { std::move(sender) };
        bool set = random() % 2 == 0;
        std::vector<std::future<CancelWait>> waits;
        for (int i = 0; i < 3; ++i)
            waits.push_back(start_task(runtime, wait_cancel(receiver)));
        // The pause of 0 to 49 microseconds is drawn on the test's thread when the lambda is made,
        // so the generator is not shared. Three waits start before this thread and one after it,
        // so the set and the drop can fall before, during or after the start of a wait.
        std::thread other([&, pause = random() % 50] {
            std::this_thread::sleep_for(std::chrono::microseconds(pause));
            if (set)
                held->cancel();
            held.reset();
        });
        waits.push_back(start_task(runtime, wait_cancel(receiver)));
        // The thread uses held and set by reference, so it must be joined before the round's
        // locals go away.
        other.join();
        for (auto& wait : waits) {
            ASSERT_EQ(wait.wait_for(5s), std::future_status::ready) << "round " << round;
            // The sender is dropped in every round, so each wait must end; only a set before the
            // drop makes it changed.
            EXPECT_EQ(describe(wait.get()), set ? "changed" : "closed") << "round " << round;
        }
    }
    runtime.stop();
}

TEST(RaceCancel, GivesTheOperationsResultOrTheSignalsText)
{
    struct Case {
        const char* name;
        bool cancel;
        bool drop;
        const char* expected;
    };
    const Case cases[] = {
        { "nothing happens", false, false, "7" },
        { "set", true, false, "Agent turn cancelled." },
        { "closed", false, true, "Agent turn cancellation channel closed." },
    };
    for (const auto& c : cases) {
        TurnsTestApp app;
        auto [sender, receiver] = make_cancel_signal();
        std::optional<CancelSender> held { std::move(sender) };
        if (c.cancel)
            held->cancel();
        if (c.drop)
            held.reset();
        auto started = std::chrono::steady_clock::now();
        // A settled signal races against 60 s of work, so finishing within 30 s shows the work was
        // not waited for. With no signal the work takes 10 ms and its value 7 comes through, while
        // held keeps the signal open.
        EXPECT_EQ(describe(run_task(
                      app.runtime, race_cancel(finish_after(c.cancel || c.drop ? 60s : 10ms, 7), receiver))),
            c.expected)
            << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << c.name << ": long before the work ends";
    }
}
