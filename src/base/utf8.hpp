#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The code point at `offset`, which moves past it; ill-formed bytes give a negative value and move
// past their maximal subpart (at least one byte), so every loop over a text ends. ICU reads it.
std::int32_t next_code_point(std::string_view text, std::size_t& offset);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, one per maximal ill-formed
// subpart (the Unicode and WHATWG practice). Use where outside text enters the core, so that one bad
// byte in a subject cannot fail a whole reply later.
std::string utf8_sanitize(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);
