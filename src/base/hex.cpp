/*
 * Writes bytes as lowercase hex and reads single digits of either case.
 */
#include "base/hex.hpp"

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void hex_encode(std::span<const std::uint8_t> bytes, std::string& out)
{
    static constexpr char digits[] = "0123456789abcdef";
    // Whatever `out` already holds stays in front; the byte 0x0a adds "0a", leading zero included.
    out.reserve(out.size() + bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0f]);
    }
}
