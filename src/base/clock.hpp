#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

// Whole seconds × 1000 + nanoseconds ÷ 1,000,000 (remainder dropped); a time before the epoch gives 0.
std::uint64_t millis_from(const timespec& time);
