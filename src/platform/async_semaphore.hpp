#pragma once

#include "platform/task.hpp"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <utility>

// A counting semaphore for coroutines: acquire() suspends the awaiting task instead of blocking a
// run-time thread until a slot is free. Safe from any thread; waiters are not served in order.
class AsyncSemaphore {
public:
    explicit AsyncSemaphore(std::size_t slots)
        : m_free(slots)
    { }

    // Holds one slot until destroyed.
    class Slot {
    public:
        explicit Slot(AsyncSemaphore& owner)
            : m_owner(&owner)
        { }
        Slot(Slot&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr))
        { }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        Slot& operator=(Slot&&) = delete;
        ~Slot()
        {
            if (m_owner)
                m_owner->release();
        }

    private:
        AsyncSemaphore* m_owner;
    };

    Task<Slot> acquire();

    // How often a task waiting for a slot looks again.
    static constexpr std::chrono::milliseconds recheck_interval { 5 };

private:
    bool try_take();
    void release();

    std::mutex m_mutex;
    std::size_t m_free;
};
