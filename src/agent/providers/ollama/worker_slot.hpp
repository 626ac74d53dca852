#pragma once

#include "base/locked.hpp"
#include "platform/child_process.hpp"
#include "platform/unique_fd.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

// What the slot holds: the worker, the listening socket it was handed and what the turns learnt.
struct LocalWorkerState {
    std::optional<ChildProcess> worker;
    // Counts the starts, so a turn can tell whether the worker it probed is still the one here.
    std::uint64_t generation = 0;
    // The last 2xx answer to a probe of this worker; none while it has never answered.
    std::optional<std::chrono::steady_clock::time_point> last_ready;
    // The listener on 127.0.0.1 that every worker is handed as descriptor 3, and its port.
    UniqueFd listener;
    std::uint16_t port = 0;
};

// The one local agent worker process of the program, process-wide, behind one lock. Starting the
// worker stores it here; shutdown stops it. The lock is held for the whole of a stop, so a worker
// is never stored half-way through one.
class LocalWorkerSlot {
public:
    // Runs `work` with the slot's content (empty or the running worker) under the lock, and
    // returns what it returns. `work` may take the worker out, put one in or replace it.
    template <typename Work> auto with_worker(Work&& work)
    {
        return m_state.with([&](LocalWorkerState& state) { return std::forward<Work>(work)(state.worker); });
    }

    // The same with the whole state. Never held across a wait or a probe.
    template <typename Work> auto with_state(Work&& work) { return m_state.with(std::forward<Work>(work)); }

    // Kills the worker if there is one (SIGKILL), waits for it and closes its pipes, ignoring
    // failures of either; the slot is empty afterwards. With an empty slot it does nothing, so it
    // may be called any number of times.
    void stop();

private:
    Locked<LocalWorkerState> m_state;
};

// The program's slot.
LocalWorkerSlot& local_worker_slot();

// local_worker_slot().stop(): what the shell calls on the exit request and again on exit.
void stop_local_agent_worker();
