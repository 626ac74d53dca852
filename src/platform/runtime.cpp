#include "platform/runtime.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <exception>
#include <iostream>

namespace asio = boost::asio;

namespace {

using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

void release_work_guard(void* guard)
{
    delete static_cast<WorkGuard*>(guard);
}

// A detached task has no one to hand its failure to; say so on stderr and keep the process alive.
void report_escaped_exception(std::exception_ptr failure)
{
    if (!failure)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& exception) {
        std::cerr << "[task] " << exception.what() << '\n';
    } catch (...) {
        std::cerr << "[task] unknown exception\n";
    }
}

}

Runtime::Runtime(unsigned task_threads, unsigned blocking_threads, unsigned network_threads)
    : m_io(static_cast<int>(task_threads))
    , m_blocking(blocking_threads)
    , m_network(network_threads)
    , m_work_guard(new WorkGuard(m_io.get_executor()), release_work_guard)
{
    m_threads.reserve(task_threads);
    for (unsigned i = 0; i < task_threads; ++i)
        m_threads.emplace_back([this] { m_io.run(); });
}

Runtime::~Runtime()
{
    stop();
}

void Runtime::spawn(Task<void> task)
{
    asio::co_spawn(new_task_executor(), std::move(task), report_escaped_exception);
}

// A cancellation signal is not thread-safe: it is emitted on the task's strand, where the task's
// operations are started.
struct TaskStop::State {
    TaskExecutor executor;
    asio::cancellation_signal signal;
};

TaskStop::TaskStop(std::shared_ptr<State> state)
    : m_state(std::move(state))
{ }

void TaskStop::stop() const
{
    asio::post(
        m_state->executor, [state = m_state] { state->signal.emit(asio::cancellation_type::terminal); });
}

TaskStop Runtime::start(Task<void> task)
{
    auto state = std::make_shared<TaskStop::State>(new_task_executor());
    // The completion handler keeps the state, so the signal outlives the task it is bound to.
    asio::co_spawn(state->executor, std::move(task),
        asio::bind_cancellation_slot(state->signal.slot(),
            [state](std::exception_ptr failure) { report_escaped_exception(failure); }));
    return TaskStop(state);
}

void Runtime::stop()
{
    m_work_guard.reset();
    m_io.stop();
    for (auto& thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
    m_threads.clear();
    m_blocking.stop();
    m_blocking.join();
    m_network.stop();
    m_network.join();
}
