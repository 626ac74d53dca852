#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <span>

// Fills `bytes` from the operating system's random source (OpenSSL's RAND_bytes). When that source
// fails nothing weaker is used: the caller gets "The system random source failed".
Result<void> fill_random(std::span<std::uint8_t> bytes);
