#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Record ids and time stamps of the agent store.

// "{prefix}_{millis}_{16 lowercase hex digits of random}", e.g. chat_1735787045678_0123456789abcdef.
std::string format_record_id(
    std::string_view prefix, std::uint64_t millis, const std::array<std::uint8_t, 8>& random);

// RFC 3339 in UTC with the offset +00:00 and a three-digit fraction only when the milliseconds are
// not 0: 2025-01-02T03:04:05.678+00:00, 2025-01-02T03:04:05+00:00. Sorting these texts sorts by time.
std::string format_timestamp(std::uint64_t millis);

class Clock;

// A new id from the application's clock and 8 random bytes. It never fails: should the system's
// random source fail, the process aborts rather than make an id from anything weaker.
std::string new_record_id(const Clock& clock, std::string_view prefix);

// The time stamp of the clock's current millisecond.
std::string now_timestamp_text(const Clock& clock);
