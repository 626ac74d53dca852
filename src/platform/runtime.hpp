#pragma once

#include "platform/task.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// Ends a task started with Runtime::start: stop() cancels the operation the task waits on (the
// terminal cancellation of Asio), which the task sees as that operation's error; a task that is
// between two waits sees it in its cancellation state. Copies share one stop; callable from any
// thread while the run time runs.
class TaskStop {
public:
    void stop() const;

private:
    friend class Runtime;
    struct State;
    explicit TaskStop(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

// The executor a task runs on: a strand of its own on the io_context. A task's parts never run at
// the same time: `a || b` starts both branches on the task's executor, and the winner emits the
// loser's cancellation from where it runs, so the loser must not be running elsewhere meanwhile
// (an Asio cancellation slot is not thread-safe). Handlers of timers, sockets and channels go
// through the awaiting task's executor, so a completion from another thread queues on the strand.
using TaskExecutor = boost::asio::strand<boost::asio::io_context::executor_type>;

namespace runtime_detail {

template <typename Value> struct PoolOutcome {
    std::exception_ptr failure;
    std::optional<Value> value;
};

template <> struct PoolOutcome<void> {
    std::exception_ptr failure;
};

}

// The async run time: an io_context served by a few threads for tasks and timers, a pool for
// blocking work (libsecret, SQLite, files) so that tasks never stall each other, and a pool of its
// own for network transfers (libcurl), whose length a distant server decides: a server that
// accepts and never answers must not keep a token or a keyring read waiting.
// Created once at start-up; lives until the process ends.
class Runtime {
public:
    static constexpr unsigned default_network_threads = 16;

    Runtime(
        unsigned task_threads, unsigned blocking_threads, unsigned network_threads = default_network_threads);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io() { return m_io; }
    boost::asio::thread_pool& blocking_pool() { return m_blocking; }

    // A new strand for one task: whoever starts a task with co_spawn starts it on one of these.
    TaskExecutor new_task_executor() { return boost::asio::make_strand(m_io); }

    // Starts a detached task on a strand of its own; nothing joins or cancels it.
    void spawn(Task<void> task);

    // Starts a detached task that the returned handle can stop.
    TaskStop start(Task<void> task);

    // Runs `work` on the blocking pool and gives its value (or rethrows its exception) to the
    // awaiting task, which waits on its own strand: the task never runs off it, so a cancellation
    // emitted on the strand meanwhile cannot meet it on a pool thread. The work itself cannot be
    // cancelled; a `||` that it loses waits for it to end. `work` may hold references into the
    // awaiting frame: that frame waits until the work has ended.
    template <typename Work> Task<std::invoke_result_t<Work&>> on_blocking_pool(Work work)
    {
        return on_pool(m_blocking, std::move(work));
    }
    // The same for one network transfer, on the network pool.
    template <typename Work> Task<std::invoke_result_t<Work&>> on_network_pool(Work work)
    {
        return on_pool(m_network, std::move(work));
    }

    // Stops the task threads and both pools and joins them (tests; the app never returns).
    void stop();

private:
    template <typename Work>
    static Task<std::invoke_result_t<Work&>> on_pool(boost::asio::thread_pool& pool, Work work);

    boost::asio::io_context m_io;
    boost::asio::thread_pool m_blocking;
    boost::asio::thread_pool m_network;
    std::unique_ptr<void, void (*)(void*)> m_work_guard;
    std::vector<std::thread> m_threads;
};

template <typename Work>
Task<std::invoke_result_t<Work&>> Runtime::on_pool(boost::asio::thread_pool& pool, Work work)
{
    using Value = std::invoke_result_t<Work&>;
    using Outcome = runtime_detail::PoolOutcome<Value>;
    auto initiate = [&pool](auto handler, Work work) {
        boost::asio::post(pool, [handler = std::move(handler), work = std::move(work)]() mutable {
            Outcome outcome;
            try {
                if constexpr (std::is_void_v<Value>)
                    work();
                else
                    outcome.value.emplace(work());
            } catch (...) {
                outcome.failure = std::current_exception();
            }
            // Back to the awaiting task's strand: the handler resumes the task, which must not
            // happen on this thread.
            auto executor = boost::asio::get_associated_executor(handler);
            boost::asio::post(
                executor, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
                    std::move(handler)(std::move(outcome));
                });
        });
    };
    Outcome outcome
        = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(Outcome)>(
            std::move(initiate), boost::asio::use_awaitable, std::move(work));
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    if constexpr (!std::is_void_v<Value>)
        co_return std::move(*outcome.value);
}
