#pragma once

#include <cstdint>
#include <ctime>

// Milliseconds since 1970-01-01T00:00:00 UTC from the wall clock (it follows changes of the system
// time). The record ids of the agent store are made from it.
std::uint64_t now_millis();

// Whole seconds × 1000 + nanoseconds ÷ 1,000,000 (remainder dropped); a time before the epoch gives 0.
std::uint64_t millis_from(const timespec& time);
