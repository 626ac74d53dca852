#include "base/clock.hpp"

std::uint64_t millis_from(const timespec& time)
{
    // No caller can do anything sensible with a clock set before 1970: treat it as the epoch.
    if (time.tv_sec < 0)
        return 0;
    return static_cast<std::uint64_t>(time.tv_sec) * 1000
        + static_cast<std::uint64_t>(time.tv_nsec) / 1'000'000;
}
