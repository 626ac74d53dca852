/*
 * Trims, joins, counts, cuts and lower-cases UTF-8 text. Apart from the lower-casing, which ICU
 * does on a converted copy, the functions step through the bytes with next_code_point, so their
 * cuts fall between characters. Those returning a string_view point into the caller's text and are
 * valid only as long as it is.
 */
#include "base/text.hpp"

#include "base/utf8.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

// A negative code point is an ill-formed byte, which is never white space.
bool is_white_space(std::int32_t code_point)
{
    return code_point >= 0 && u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

}

std::string_view trim_white_space(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_white_space(next_code_point(text, next)))
            break;
        begin = next;
    }
    // `end` follows the last non-space character seen, so inner blanks stay: "a b " ends at 3.
    // With nothing but white space, `begin` is already the text's size and the result is empty.
    std::size_t end = begin;
    for (std::size_t offset = begin; offset < text.size();) {
        if (!is_white_space(next_code_point(text, offset)))
            end = offset;
    }
    return text.substr(begin, end - begin);
}

std::string collapse_white_space(std::string_view text)
{
    std::string joined;
    std::size_t word_begin = 0;
    bool in_word = false;
    // Words are never empty, so an empty `joined` means this is the first word and takes no
    // separator: "  a  b " gives "a b".
    auto end_word = [&](std::size_t word_end) {
        if (!joined.empty())
            joined += ' ';
        joined.append(text.substr(word_begin, word_end - word_begin));
    };
    for (std::size_t offset = 0; offset < text.size();) {
        std::size_t start = offset;
        bool space = is_white_space(next_code_point(text, offset));
        if (space && in_word) {
            end_word(start);
            in_word = false;
        } else if (!space && !in_word) {
            word_begin = start;
            in_word = true;
        }
    }
    // A word that runs to the end of the text has no white space after it to close it.
    if (in_word)
        end_word(text.size());
    return joined;
}

std::string line_breaks_to_spaces(std::string_view text)
{
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        std::size_t start = offset;
        std::int32_t code_point = next_code_point(text, offset);
        bool line_break = (code_point >= 0x0A && code_point <= 0x0D) || code_point == 0x85
            || code_point == 0x2028 || code_point == 0x2029;
        if (!line_break) {
            joined.append(text.substr(start, offset - start));
            continue;
        }
        // CR LF counts as one break, so "a\r\nb" gives "a b"; LF followed by CR gives two spaces.
        if (code_point == '\r' && offset < text.size() && text[offset] == '\n')
            ++offset;
        joined += ' ';
    }
    return joined;
}

std::size_t count_scalars(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t offset = 0; offset < text.size(); ++count)
        next_code_point(text, offset);
    return count;
}

std::string_view first_scalars(std::string_view text, std::size_t count)
{
    std::size_t offset = 0;
    for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken)
        next_code_point(text, offset);
    return text.substr(0, offset);
}

std::string_view first_bytes_whole(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    std::size_t kept = 0;
    // `kept` is the last character start not beyond the limit: for "aé" (3 bytes) and a limit of 2
    // the starts are 0 and 1, so "a" remains. The text is longer than `max_bytes` here, so each
    // read begins inside it.
    for (std::size_t offset = 0; offset <= max_bytes;) {
        kept = offset;
        next_code_point(text, offset);
    }
    return text.substr(0, kept);
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t limit)
{
    auto kept = first_scalars(text, limit);
    // Equal sizes mean nothing was cut. The dots come on top of the limit: "abcd" with limit 3
    // gives "abc...".
    if (kept.size() == text.size())
        return std::string(text);
    return std::string(kept) + "...";
}

std::string unicode_lower(std::string_view text)
{
    std::string lowered;
    // The result can differ from the input in byte length, and ill-formed bytes come out as
    // U+FFFD.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    return lowered;
}
