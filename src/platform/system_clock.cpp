#include "platform/system_clock.hpp"

#include "base/clock.hpp"

std::uint64_t SystemClock::now_millis() const
{
    timespec time {};
    // CLOCK_REALTIME cannot fail on Linux; the zeroed value would read as the epoch if it did.
    clock_gettime(CLOCK_REALTIME, &time);
    return millis_from(time);
}
