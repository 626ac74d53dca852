#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text rules shared by the store and its callers. White space is the Unicode White_Space property
// (25 code points: ASCII blanks, NBSP, U+1680, U+2000–U+200A, U+2028/9, U+202F, U+205F, U+3000 ...);
// U+200B and U+FEFF are not white space. Ill-formed UTF-8 bytes count as one non-space character each.

// `text` without white space at either end.
std::string_view trim_white_space(std::string_view text);

// The words of `text` (split at runs of white space, empty pieces dropped) joined by one " ".
std::string collapse_white_space(std::string_view text);

// `text` with every line break (LF, CR, CR LF, VT, FF, U+0085, U+2028, U+2029) replaced by one " ",
// so it stays on one line wherever it is placed.
std::string line_breaks_to_spaces(std::string_view text);

// The number of Unicode scalar values in `text`.
std::size_t count_scalars(std::string_view text);

// The first `count` scalar values of `text`, cut on a code-point boundary (all of it when shorter).
std::string_view first_scalars(std::string_view text, std::size_t count);

// The longest start of `text` of at most `max_bytes` bytes that ends on a code-point boundary.
std::string_view first_bytes_whole(std::string_view text, std::size_t max_bytes);

// `text` when it has at most `limit` scalar values, else its first `limit` followed by "...".
std::string truncate_with_ellipsis(std::string_view text, std::size_t limit);

// Unicode lower-casing with the root locale (no language's special rules).
std::string unicode_lower(std::string_view text);
