#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

// Milliseconds since 1970-01-01T00:00:00 UTC from the wall clock (it follows changes of the system
// time). The record ids of the agent store are made from it.
std::uint64_t now_millis();

#ifdef TALLOWMERE_TEST_HOOKS
// Test-hook builds only: while set, now_millis() answers `millis` instead of the wall clock, so
// tests can move time stamps without sleeping. std::nullopt goes back to the wall clock.
void set_test_now_millis(std::optional<std::uint64_t> millis);
#endif

// Whole seconds × 1000 + nanoseconds ÷ 1,000,000 (remainder dropped); a time before the epoch gives 0.
std::uint64_t millis_from(const timespec& time);
