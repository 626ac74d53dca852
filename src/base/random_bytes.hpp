#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <span>

// Fills `bytes` from the operating system's random source (OpenSSL's RAND_bytes). When that source
// fails nothing weaker is used: the caller gets "The system random source failed".
Result<void> fill_random(std::span<std::uint8_t> bytes);

// For what has no failure path (record ids, the bridge secret, page nonces): the bytes, or, should
// the source fail, the line "[{room}] {failure}; {consequence}" on stderr and the end of the
// process; nothing weaker is used.
void fill_random_or_abort(std::span<std::uint8_t> bytes, const char* room, const char* consequence);
