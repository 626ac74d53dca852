#pragma once

#include "base/result.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Standard base64 (RFC 4648 alphabet with "+" and "/", padded with "=").

std::string base64_encode(std::span<const std::uint8_t> bytes);

// The same encoding as the bytes arrive, so a large body is never held next to its encoding.
class Base64Writer {
public:
    void reserve_for(std::size_t bytes) { m_text.reserve((bytes + 2) / 3 * 4); }
    void append(std::string_view bytes);
    std::string finish();

private:
    void flush_pending();
    void encode(const unsigned char* data, std::size_t size);

    std::string m_text;
    std::array<unsigned char, 3> m_pending {};
    std::size_t m_pending_size = 0;
};

// The URL-safe alphabet ("-" and "_" for "+" and "/") without padding, as OAuth's state and PKCE use.
std::string base64url_encode(std::span<const std::uint8_t> bytes);

// Accepts only the canonical form: length a multiple of 4, padding only at the end and only as
// much as needed, and zero bits after the last byte. Failures name what is wrong
// ("Invalid padding", "Invalid symbol 61, offset 2.", "Invalid last symbol 66, offset 5.").
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);
