#include "agent/providers/ollama/worker_slot.hpp"

void LocalWorkerSlot::stop()
{
    std::lock_guard lock(m_mutex);
    auto worker = std::exchange(m_state.worker, std::nullopt);
    if (worker)
        worker->kill_and_reap();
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
