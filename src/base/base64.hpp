#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Standard base64 (RFC 4648 alphabet with "+" and "/", padded with "=").

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Accepts only the canonical form: length a multiple of 4, padding only at the end and only as
// much as needed, and zero bits after the last byte. Failures name what is wrong
// ("Invalid padding", "Invalid symbol 61, offset 2.", "Invalid last symbol 66, offset 5.").
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);
