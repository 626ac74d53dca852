#include "agent_runtime/worker_slot.hpp"

#ifdef TALLOWMERE_TEST_HOOKS
#include <cstdio>
#endif

void LocalWorkerSlot::stop()
{
    std::lock_guard lock(m_mutex);
    auto worker = std::exchange(m_worker, std::nullopt);
    if (!worker) {
#ifdef TALLOWMERE_TEST_HOOKS
        // The shutdown tests count these lines: one per stop, saying whether a worker was there.
        std::fprintf(stderr, "[worker] stop found no worker\n");
#endif
        return;
    }
    [[maybe_unused]] auto pid = worker->pid();
    worker->kill_and_reap();
#ifdef TALLOWMERE_TEST_HOOKS
    std::fprintf(stderr, "[worker] stopped pid %d\n", static_cast<int>(pid));
#endif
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
