#pragma once

#include <cstdint>
#include <span>
#include <string>

// Appends two lowercase hex digits per byte, high nibble first, to `out`.
void hex_encode(std::span<const std::uint8_t> bytes, std::string& out);

// The value of one hex digit of either case, or -1 for any other character.
int hex_digit_value(char c);
