#pragma once

#include "platform/task.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <thread>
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

    // Starts a detached task; nothing joins or cancels it.
    void spawn(Task<void> task);

    // Starts a detached task that the returned handle can stop.
    TaskStop start(Task<void> task);

    // Moves the awaiting coroutine onto the blocking pool; `co_await back_to_tasks()` returns it.
    Task<void> to_blocking_pool();
    // The same for one network transfer, onto the network pool.
    Task<void> to_network_pool();
    Task<void> back_to_tasks();

    // Stops the task threads and both pools and joins them (tests; the app never returns).
    void stop();

private:
    boost::asio::io_context m_io;
    boost::asio::thread_pool m_blocking;
    boost::asio::thread_pool m_network;
    std::unique_ptr<void, void (*)(void*)> m_work_guard;
    std::vector<std::thread> m_threads;
};
