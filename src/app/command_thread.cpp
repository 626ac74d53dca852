/*
 * Runs posted jobs one after another on a single thread, from a queue that the poster and the
 * worker share under one mutex.
 */
#include "app/command_thread.hpp"

#include <pthread.h>

CommandThread::CommandThread()
    : m_thread([this] { run(); })
{
    // Linux allows 15 characters in a thread name; this one has 14.
    pthread_setname_np(m_thread.native_handle(), "command-thread");
}

CommandThread::~CommandThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void CommandThread::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void CommandThread::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        // Stopping ends the loop only once the queue is empty, so jobs posted earlier still run.
        if (m_jobs.empty())
            return;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // The job runs unlocked, so it may call post() itself without a deadlock.
        lock.unlock();
        job();
        lock.lock();
    }
}
