#pragma once

#include <string>
#include <string_view>

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, one per maximal ill-formed
// subpart (the Unicode and WHATWG practice). Use where outside text enters the core, so that one bad
// byte in a subject cannot fail a whole reply later.
std::string utf8_sanitize(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);
