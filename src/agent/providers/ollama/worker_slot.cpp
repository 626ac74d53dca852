/*
 * Holds the program's single worker slot and empties it under the slot's lock, so a repeated stop
 * finds nothing to kill.
 */
#include "agent/providers/ollama/worker_slot.hpp"

void LocalWorkerSlot::stop()
{
    m_state.with([](LocalWorkerState& state) {
        // The exchange empties the slot before the kill.
        auto worker = std::exchange(state.worker, std::nullopt);
        if (worker)
            worker->kill_and_reap();
    });
}

LocalWorkerSlot& local_worker_slot()
{
    static LocalWorkerSlot slot;
    return slot;
}

void stop_local_agent_worker()
{
    local_worker_slot().stop();
}
