/*
 * Wraps ICU's U8_NEXT as the one decoding step on which both the validity check and the repair are
 * built.
 */
#include "base/utf8.hpp"

#include <unicode/utf8.h>

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

} // namespace

std::int32_t next_code_point(std::string_view text, std::size_t& offset)
{
    auto index = static_cast<std::int32_t>(offset);
    UChar32 code_point = 0;
    // Needs `offset` below the text's size, as the macro reads the first byte unchecked; the loops
    // here test that before each call.
    U8_NEXT(text.data(), index, static_cast<std::int32_t>(text.size()), code_point);
    offset = static_cast<std::size_t>(index);
    return code_point;
}

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t offset = 0; offset < text.size();)
        if (next_code_point(text, offset) < 0)
            return false;
    return true;
}

std::string utf8_sanitize(std::string_view text)
{
    if (is_valid_utf8(text))
        return std::string(text);

    std::string clean;
    // The repaired text can be longer than the input: a single bad byte becomes the three bytes of
    // U+FFFD.
    clean.reserve(text.size() + 8);
    for (std::size_t offset = 0; offset < text.size();) {
        std::size_t start = offset;
        if (next_code_point(text, offset) < 0)
            clean += replacement_character;
        else
            clean.append(text.substr(start, offset - start));
    }
    return clean;
}
