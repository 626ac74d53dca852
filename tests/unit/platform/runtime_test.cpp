#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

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
        std::fflush(stderr);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture()
    {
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
        auto size = pread(fileno(m_file), buffer, sizeof buffer, 0);
        if (size > 0)
            out.assign(buffer, static_cast<std::size_t>(size));
        return out;
    }
    bool wait_for(const std::string& needle) const
    {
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

TEST(Runtime, HopsOntoTheBlockingPoolAndBackToTheTaskThreads)
{
    Runtime runtime(2, 2);
    std::promise<std::vector<Whereabouts>> seen;

    runtime.spawn([](Runtime& runtime, std::promise<std::vector<Whereabouts>>& seen) -> Task<void> {
        std::vector<Whereabouts> steps { where_am_i(runtime) };
        co_await runtime.to_blocking_pool();
        steps.push_back(where_am_i(runtime));
        co_await runtime.back_to_tasks();
        steps.push_back(where_am_i(runtime));
        seen.set_value(steps);
    }(runtime, seen));

    auto steps = seen.get_future().get();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_TRUE(steps[0].on_tasks && !steps[0].on_pool) << "a spawned task starts on a task thread";
    EXPECT_TRUE(!steps[1].on_tasks && steps[1].on_pool) << "to_blocking_pool() moves it to the pool";
    EXPECT_TRUE(steps[2].on_tasks && !steps[2].on_pool) << "back_to_tasks() returns it";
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
        co_await runtime.to_blocking_pool();
        parked.set_value();
        release.wait();
        co_await runtime.back_to_tasks();
        done.set_value();
    }(runtime, parked, release_blocker.get_future().share(), blocker_done));
    ASSERT_EQ(parked.get_future().wait_for(5s), std::future_status::ready);

    runtime.spawn([](std::promise<void>& ran) -> Task<void> {
        ran.set_value();
        co_return;
    }(quick_task_ran));

    EXPECT_EQ(quick_task_ran.get_future().wait_for(2s), std::future_status::ready);
    release_blocker.set_value();
    EXPECT_EQ(blocker_done.get_future().wait_for(5s), std::future_status::ready);
}

TEST(Runtime, AnExceptionEscapingATaskIsLoggedAndTheRunTimeGoesOn)
{
    StderrCapture captured;
    Runtime runtime(1, 1);

    runtime.spawn([]() -> Task<void> {
        co_await boost::asio::post(boost::asio::use_awaitable);
        throw std::runtime_error("disk on fire");
    }());
    EXPECT_TRUE(captured.wait_for("[task] disk on fire\n")) << captured.text();

    std::promise<void> later_task_ran;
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
