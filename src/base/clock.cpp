#include "base/clock.hpp"

#ifdef TALLOWMERE_TEST_HOOKS
#include <atomic>

namespace {
std::atomic<std::int64_t> test_now { -1 }; // -1: no test time set
}

void set_test_now_millis(std::optional<std::uint64_t> millis)
{
    test_now = millis ? static_cast<std::int64_t>(*millis) : -1;
}
#endif

std::uint64_t now_millis()
{
#ifdef TALLOWMERE_TEST_HOOKS
    if (auto fixed = test_now.load(); fixed >= 0)
        return static_cast<std::uint64_t>(fixed);
#endif
    timespec time {};
    // CLOCK_REALTIME cannot fail on Linux; the zeroed value would read as the epoch if it did.
    clock_gettime(CLOCK_REALTIME, &time);
    return millis_from(time);
}

std::uint64_t millis_from(const timespec& time)
{
    // No caller can do anything sensible with a clock set before 1970: treat it as the epoch.
    if (time.tv_sec < 0)
        return 0;
    return static_cast<std::uint64_t>(time.tv_sec) * 1000
        + static_cast<std::uint64_t>(time.tv_nsec) / 1'000'000;
}
