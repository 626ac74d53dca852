#pragma once

#include "platform/clock.hpp"

#include <atomic>
#include <cstdint>

// The application's clock in tests: it stands still until the test sets or moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::uint64_t now = 1'700'000'000'000)
        : m_now(now)
    { }

    std::uint64_t now_millis() const override { return m_now; }
    void set(std::uint64_t now) { m_now = now; }
    void advance(std::uint64_t millis = 1000) { m_now += millis; }

private:
    std::atomic<std::uint64_t> m_now;
};
