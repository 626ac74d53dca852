#include "base/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The length of the well-formed sequence starting at `at`, or 0 when it is ill-formed; in that case
// `bad_length` receives the length of its maximal subpart (at least 1), which one U+FFFD replaces.
std::size_t sequence_length(std::string_view text, std::size_t at, std::size_t& bad_length)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t lead = byte(at);
    bad_length = 1;
    if (lead < 0x80)
        return 1;

    std::size_t length = 0;
    std::uint8_t second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            second_low = 0xA0; // overlong below U+0800
        if (lead == 0xED)
            second_high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_low = 0x90; // overlong below U+10000
        if (lead == 0xF4)
            second_high = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }

    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size())
            return 0;
        std::uint8_t low = i == 1 ? second_low : 0x80;
        std::uint8_t high = i == 1 ? second_high : 0xBF;
        if (byte(at + i) < low || byte(at + i) > high)
            return 0;
        bad_length = i + 1;
    }
    return length;
}

} // namespace

bool is_valid_utf8(std::string_view text)
{
    std::size_t bad_length = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = sequence_length(text, at, bad_length);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string utf8_sanitize(std::string_view text)
{
    if (is_valid_utf8(text))
        return std::string(text);

    std::string clean;
    clean.reserve(text.size() + 8);
    std::size_t bad_length = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = sequence_length(text, at, bad_length);
        if (length == 0) {
            clean += replacement_character;
            at += bad_length;
        } else {
            clean.append(text.substr(at, length));
            at += length;
        }
    }
    return clean;
}
