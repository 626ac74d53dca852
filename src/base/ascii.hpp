#pragma once

#include <string>
#include <string_view>

// ASCII case only ('A'-'Z' and 'a'-'z'); every other byte, UTF-8 included, is left as it is.
constexpr char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text);

// Equal once both are ASCII-lower-cased (header names, schemes, media types).
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b);

// Whether `text` begins with `prefix`, ASCII case ignored.
bool starts_with_ascii_ignoring_case(std::string_view text, std::string_view prefix);
