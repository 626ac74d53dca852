#pragma once

#include "platform/child_process.hpp"

#include <mutex>
#include <optional>
#include <utility>

// The one local agent worker process of the program, process-wide, behind one lock. Starting the
// worker stores it here; shutdown stops it. The lock is held for the whole of a stop, so a worker
// is never stored half-way through one.
class LocalWorkerSlot {
public:
    // Runs `work` with the slot's content (empty or the running worker) under the lock, and
    // returns what it returns. `work` may take the worker out, put one in or replace it.
    template <typename Work> auto with_worker(Work&& work)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Work>(work)(m_worker);
    }

    // Kills the worker if there is one (SIGKILL), waits for it and closes its pipes, ignoring
    // failures of either; the slot is empty afterwards. With an empty slot it does nothing, so it
    // may be called any number of times.
    void stop();

private:
    std::mutex m_mutex;
    std::optional<ChildProcess> m_worker;
};

// The program's slot.
LocalWorkerSlot& local_worker_slot();

// local_worker_slot().stop(): what the shell calls on the exit request and again on exit.
void stop_local_agent_worker();
