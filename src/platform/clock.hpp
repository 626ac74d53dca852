#pragma once

#include <cstdint>

// The wall clock as milliseconds since the Unix epoch; tests replace it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t now_millis() const = 0;
};
