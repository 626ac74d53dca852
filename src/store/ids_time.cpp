/*
 * Turns a millisecond count into the two texts stored with records, an id and a UTC time stamp.
 * The format functions depend on their arguments alone, so a fixed input gives a fixed text; the
 * other two read the clock, and for an id also draw random bytes, then hand over to them.
 */
#include "store/ids_time.hpp"

#include "base/hex.hpp"
#include "base/random_bytes.hpp"
#include "platform/clock.hpp"

#include <chrono>
#include <cstdio>

std::string format_record_id(
    std::string_view prefix, std::uint64_t millis, const std::array<std::uint8_t, 8>& random)
{
    std::string id(prefix);
    id += '_';
    id += std::to_string(millis);
    id += '_';
    hex_encode(random, id);
    return id;
}

std::string format_timestamp(std::uint64_t millis)
{
    using namespace std::chrono;
    const sys_time<milliseconds> instant { milliseconds(millis) };
    // Splits the count into a date and a time of day: 1735787045678 is day 20090 (2025-01-02) with
    // 11045678 ms left, 03:04:05.678.
    const auto day = floor<days>(instant);
    const year_month_day date { day };
    const hh_mm_ss time { instant - day };

    char text[40];
    int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld",
        static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
        static_cast<long long>(time.seconds().count()));
    // Dropping a zero fraction keeps the sort order, because '+' sorts before '.'. 5 ms prints as
    // .005.
    if (auto fraction = time.subseconds().count(); fraction != 0)
        length += std::snprintf(
            text + length, sizeof text - length, ".%03lld", static_cast<long long>(fraction));
    return std::string(text, length) + "+00:00";
}

std::string new_record_id(const Clock& clock, std::string_view prefix)
{
    std::array<std::uint8_t, 8> random {};
    fill_random_or_abort(random, "agent-store", "no record id can be made");
    return format_record_id(prefix, clock.now_millis(), random);
}

std::string now_timestamp_text(const Clock& clock)
{
    return format_timestamp(clock.now_millis());
}
