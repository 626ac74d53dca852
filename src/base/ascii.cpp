/*
 * Changes and compares case through the constexpr `ascii_lower(char)`, so no locale plays a part
 * and a text keeps its length.
 */
#include "base/ascii.hpp"

#include <algorithm>

std::string ascii_lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = ascii_lower(c);
    return lower;
}

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool starts_with_ascii_ignoring_case(std::string_view text, std::string_view prefix)
{
    // An empty prefix matches any text.
    return text.size() >= prefix.size() && equals_ascii_ignoring_case(text.substr(0, prefix.size()), prefix);
}
