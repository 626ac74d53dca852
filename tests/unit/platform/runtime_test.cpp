/*
 * Checks a runtime with two sets of threads: task threads that run coroutines, and a pool that
 * takes blocking work off them. Tests start coroutines with `spawn`, which hand work over with
 * `on_blocking_pool` and report back to the test's thread through promises. Most of those waits
 * have a time limit, so a stall shows as a failed check. The coroutine lambdas take what they need
 * as parameters because parameters are kept in the coroutine's frame, while captures would live in
 * a lambda object that is gone after the `spawn` statement.
 */
#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Which set of threads the caller is on. Both flags are false on a thread of neither, such as the
// one that runs the test.
struct Whereabouts {
    bool on_tasks = false;
    bool on_pool = false;
};

Whereabouts where_am_i(Runtime& runtime)
{
    return { runtime.io().get_executor().running_in_this_thread(),
        runtime.blocking_pool().get_executor().running_in_this_thread() };
}

// Sends file descriptor 2 to a temporary file for the life of the object, so a test can read what
// a background thread wrote to stderr.
class StderrCapture {
public:
    StderrCapture()
        : m_file(std::tmpfile())
        , m_saved(dup(STDERR_FILENO))
    {
        // Text still buffered belongs to the old target, so it is flushed before descriptor 2
        // changes.
        std::fflush(stderr);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        // Flushed while descriptor 2 still points at the temporary file, so captured text does not
        // spill into the real stderr once it is restored.
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        std::fclose(m_file);
    }
    std::string text() const
    {
        std::fflush(stderr);
        std::string out;
        char buffer[256];
        // The duplicated descriptor shares its file offset with this one. `pread` leaves that
        // offset alone, so reading here does not move the place where the next write to stderr
        // lands.
        auto size = pread(fileno(m_file), buffer, sizeof buffer, 0);
        if (size > 0)
            out.assign(buffer, static_cast<std::size_t>(size));
        return out;
    }
    bool wait_for(const std::string& needle) const
    {
        // Up to 200 looks, 10 ms apart, so about two seconds before giving up.
        for (int i = 0; i < 200; ++i) {
            if (text().find(needle) != std::string::npos)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    std::FILE* m_file;
    int m_saved;
};

}

TEST(Runtime, BlockingWorkRunsOnThePoolWhileTheTaskWaitsOnItsStrand)
{
    Runtime runtime(2, 2);
    std::promise<std::vector<Whereabouts>> seen;

    runtime.spawn([](Runtime& runtime, std::promise<std::vector<Whereabouts>>& seen) -> Task<void> {
        auto strand = co_await boost::asio::this_coro::executor;
        std::vector<Whereabouts> steps { where_am_i(runtime) };
        // Capturing by reference works because the coroutine's frame stays alive, suspended, until
        // the work has come back.
        steps.push_back(co_await runtime.on_blocking_pool([&] { return where_am_i(runtime); }));
        steps.push_back(where_am_i(runtime));
        // The coroutine's executor is type-erased; `target` gives null if it holds another type,
        // which the next line turns into a failed check.
        auto own = strand.target<TaskExecutor>();
        steps.push_back({ own && own->running_in_this_thread(), false });
        seen.set_value(steps);
    }(runtime, seen));

    auto steps = seen.get_future().get();
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_TRUE(steps[0].on_tasks && !steps[0].on_pool) << "a spawned task starts on a task thread";
    EXPECT_TRUE(!steps[1].on_tasks && steps[1].on_pool) << "the work runs on the pool";
    EXPECT_TRUE(steps[2].on_tasks && !steps[2].on_pool) << "the task goes on on a task thread";
    EXPECT_TRUE(steps[3].on_tasks) << "and on its own strand";
}

TEST(Runtime, BlockingWorkHandsBackItsValueOrItsException)
{
    Runtime runtime(1, 1);
    auto outcome = std::make_shared<std::promise<std::string>>();
    // The promise is shared so that the coroutine still has it if the test gives up waiting and
    // returns first.
    runtime.spawn([](Runtime& runtime, std::shared_ptr<std::promise<std::string>> outcome) -> Task<void> {
        // A `unique_ptr` cannot be copied, so this compiles only if the result is moved all the
        // way from the pool to the task.
        auto value = co_await runtime.on_blocking_pool([] { return std::make_unique<int>(7); });
        try {
            co_await runtime.on_blocking_pool([] { throw std::runtime_error("disk on fire"); });
            outcome->set_value("no exception");
        } catch (const std::runtime_error& failure) {
            // The 7 fetched earlier is part of the text, showing that the first result outlives
            // the exception of the second call.
            outcome->set_value(std::to_string(*value) + " " + failure.what());
        }
    }(runtime, outcome));
    auto result = outcome->get_future();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), "7 disk on fire");
}

// With one task thread, work parked on the blocking pool must not hold up other tasks.
TEST(Runtime, BlockingWorkOnThePoolDoesNotStallOtherTasks)
{
    Runtime runtime(1, 1);
    std::promise<void> parked;
    std::promise<void> release_blocker;
    std::promise<void> blocker_done;
    std::promise<void> quick_task_ran;

    runtime.spawn([](Runtime& runtime, std::promise<void>& parked, std::shared_future<void> release,
                      std::promise<void>& done) -> Task<void> {
        co_await runtime.on_blocking_pool([&] {
            parked.set_value();
            release.wait();
        });
        done.set_value();
    }(runtime, parked, release_blocker.get_future().share(), blocker_done));
    // Only once the pool's single thread is known to be occupied does the quick task start;
    // otherwise it could finish before there was anything to stall it.
    ASSERT_EQ(parked.get_future().wait_for(5s), std::future_status::ready);

    runtime.spawn([](std::promise<void>& ran) -> Task<void> {
        ran.set_value();
        co_return;
    }(quick_task_ran));

    // The blocker is released only after this wait, so a task that had to queue behind it would
    // run into the two seconds.
    EXPECT_EQ(quick_task_ran.get_future().wait_for(2s), std::future_status::ready);
    release_blocker.set_value();
    EXPECT_EQ(blocker_done.get_future().wait_for(5s), std::future_status::ready);
}

// Both branches of a `||` are woken at once: each channel already holds its value, so both
// completions are queued together. The winner emits the loser's cancellation where it runs, which is
// safe only if the loser is not running at that moment somewhere else: on the task's strand the
// branches take turns, whatever the number of task threads.
TEST(Runtime, TheBranchesOfARaceNeverRunAtTheSameTime)
{
    using Wake = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
    // Four task threads give the two branches the chance to run in parallel if nothing kept them
    // apart.
    Runtime runtime(4, 1);
    auto overlaps = std::make_shared<std::promise<int>>();
    runtime.spawn([](std::shared_ptr<std::promise<int>> overlaps) -> Task<void> {
        using namespace boost::asio::experimental::awaitable_operators;
        std::atomic<int> inside { 0 };
        std::atomic<int> overlapped { 0 };
        auto branch = [&](Wake& wake) -> Task<void> {
            (void)co_await wake.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
            if (++inside > 1)
                ++overlapped;
            // Spins instead of waiting on a timer: a `co_await` here would let the other branch in
            // on the same strand and be counted as an overlap.
            auto until = std::chrono::steady_clock::now() + 20us;
            while (std::chrono::steady_clock::now() < until) { }
            --inside;
        };
        auto executor = co_await boost::asio::this_coro::executor;
        for (int round = 0; round < 300; ++round) {
            // Room for one value lets `try_send` succeed before anyone receives. The channels are
            // new in each round, since a cancelled branch may leave its value unread.
            Wake first(executor, 1);
            Wake second(executor, 1);
            first.try_send(boost::system::error_code {});
            second.try_send(boost::system::error_code {});
            co_await (branch(first) || branch(second));
        }
        overlaps->set_value(overlapped.load());
    }(overlaps));
    auto result = overlaps->get_future();
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
}

TEST(Runtime, AnExceptionEscapingATaskIsLoggedAndTheRunTimeGoesOn)
{
    // Declared before the runtime and so destroyed after it: stderr stays redirected until the
    // runtime's destructor has finished.
    StderrCapture captured;
    Runtime runtime(1, 1);

    runtime.spawn([]() -> Task<void> {
        // Suspends once first, so the exception leaves a resumed task and not its very first step.
        co_await boost::asio::post(boost::asio::use_awaitable);
        throw std::runtime_error("disk on fire");
    }());
    EXPECT_TRUE(captured.wait_for("[task] disk on fire\n")) << captured.text();

    std::promise<void> later_task_ran;
    // With one task thread, this timer can complete only if that thread survived the exception.
    runtime.spawn([](Runtime& runtime, std::promise<void>& ran) -> Task<void> {
        boost::asio::steady_timer timer(runtime.io(), 1ms);
        co_await timer.async_wait(boost::asio::use_awaitable);
        ran.set_value();
    }(runtime, later_task_ran));
    EXPECT_EQ(later_task_ran.get_future().wait_for(5s), std::future_status::ready);
}

TEST(Runtime, StopJoinsEveryThreadAndMayBeCalledAgain)
{
    Runtime runtime(3, 2);
    runtime.stop();
    EXPECT_TRUE(runtime.io().stopped());
    runtime.stop();
}
