/*
 * Checks that stopping the process-wide worker slot kills and reaps the stored child and leaves
 * the slot empty, and that a stop on an empty slot has no effect.
 */
#include "agent/providers/ollama/worker_slot.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>

TEST(LocalWorkerSlot, StoppingAnEmptySlotDoesNothingAnyNumberOfTimes)
{
    LocalWorkerSlot slot;
    slot.stop();
    slot.stop();
    EXPECT_FALSE(slot.with_worker([](std::optional<ChildProcess>& worker) { return worker.has_value(); }));
}

TEST(LocalWorkerSlot, StopKillsAndReapsTheStoredWorkerAndEmptiesTheSlot)
{
    auto& slot = local_worker_slot();
    auto child = ChildProcess::spawn({ "sleep", { "100" } });
    ASSERT_TRUE(child) << child.error().message;
    pid_t pid = child->pid();
    slot.with_worker([&](std::optional<ChildProcess>& worker) { worker.emplace(std::move(*child)); });

    stop_local_agent_worker();

    errno = 0;
    // Signal 0 only probes: a killed but unreaped child would still exist as a zombie and make
    // this call succeed, so ESRCH proves the wait as well.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "the worker is gone and reaped";
    EXPECT_FALSE(slot.with_worker([](std::optional<ChildProcess>& worker) { return worker.has_value(); }));
    stop_local_agent_worker(); // the exit event's second stop finds nothing
}
