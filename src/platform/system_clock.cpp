#include "platform/system_clock.hpp"

#include "base/clock.hpp"

std::uint64_t SystemClock::now_millis() const
{
    return ::now_millis();
}
