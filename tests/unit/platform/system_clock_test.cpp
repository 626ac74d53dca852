/*
 * Brackets one reading of the clock between two direct readings of CLOCK_REALTIME; equality is
 * allowed, as all may share a millisecond.
 */
#include "platform/system_clock.hpp"

#include "base/clock.hpp"

#include <gtest/gtest.h>

#include <ctime>

TEST(SystemClock, ReadsTheWallClock)
{
    SystemClock clock;
    timespec before {}, after {};
    clock_gettime(CLOCK_REALTIME, &before);
    std::uint64_t now = clock.now_millis();
    clock_gettime(CLOCK_REALTIME, &after);
    EXPECT_GE(now, millis_from(before));
    EXPECT_LE(now, millis_from(after));
}
