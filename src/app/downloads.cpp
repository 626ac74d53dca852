/*
 * Turns a suggested name into one that can be created on disk, and finds a free path for it. The
 * cleaning steps depend on their order: the UTF-8 repair comes before the helpers that decode or
 * cut, and trimming comes after the removal of characters that could hide a dot or blank at an
 * end. The cleaned name stays short enough for unique_destination to add its number. Nothing is
 * created here, so a path is free only as of the moment it was looked at.
 */
#include "app/downloads.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"

#include <system_error>

namespace {

constexpr std::size_t name_limit = 255;
constexpr std::string_view suffix_room = " (999)";
constexpr int last_suffix = 999;

// The scalar value starting at `text[i]` of well-formed UTF-8, and its length in bytes.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i)
{
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80)
        return { byte, 1 };
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    // The mask keeps the payload bits of the lead byte. For C3 A9 the length is 2 and the mask
    // 0x1F, which leaves 3; the next byte adds six bits, giving 0xE9.
    char32_t value = byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return { value, length };
}

bool is_removed(char32_t c)
{
    bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    // These characters change the order in which text is shown: after U+202E, "gpj.exe" reads as
    // "exe.jpg".
    bool bidi = c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    bool line_break = c == 0x2028 || c == 0x2029;
    return control || bidi || line_break;
}

std::string without_controls(std::string_view text)
{
    std::string kept;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, length] = decode_at(text, i);
        if (!is_removed(c))
            kept.append(text.substr(i, length));
        i += length;
    }
    return kept;
}

// Leading dots would hide the file; trailing dots and blanks are dropped by other systems the
// file may travel to.
std::string_view strip_dots_and_blanks(std::string_view text)
{
    // Removing dots can uncover blanks and the reverse, so passes repeat until one removes
    // nothing: ". .a" becomes " .a", then "a".
    for (;;) {
        auto trimmed = trim_white_space(text);
        while (!trimmed.empty() && trimmed.front() == '.')
            trimmed.remove_prefix(1);
        while (!trimmed.empty() && trimmed.back() == '.')
            trimmed.remove_suffix(1);
        if (trimmed.size() == text.size())
            return trimmed;
        text = trimmed;
    }
}

// The longest start of `text` of at most `limit` bytes that ends on a code point boundary.
std::string_view cut_at_code_point(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // Bytes of the form 10xxxxxx continue a code point. Cutting "abé" (four bytes) at 3 would
    // split the last letter, so the end moves back to 2.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// "name.ext" → {"name", ".ext"}; a name without a dot (or only a leading one) has no extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name)
{
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return { name, {} };
    return { name.substr(0, dot), name.substr(dot) };
}

} // namespace

std::string clean_download_name(std::string_view suggested)
{
    auto separator = suggested.find_last_of("/\\");
    auto last = separator == std::string_view::npos ? suggested : suggested.substr(separator + 1);
    auto readable = without_controls(utf8_sanitize(last));
    std::string name(strip_dots_and_blanks(readable));
    if (name.empty())
        return "attachment";

    // 255 less the six bytes of " (999)" is 249.
    constexpr std::size_t limit = name_limit - suffix_room.size();
    if (name.size() <= limit)
        return name;
    auto [stem, extension] = split_extension(name);
    // An extension of 124 bytes or more is cut like the rest of the name. This also keeps the
    // unsigned subtraction below from wrapping.
    if (extension.size() >= limit / 2)
        return std::string(cut_at_code_point(name, limit));
    // A 300-byte name ending in ".pdf" keeps 245 bytes of stem, or slightly fewer at a code point
    // boundary, plus the 4 of the extension.
    auto cut_stem = cut_at_code_point(stem, limit - extension.size());
    return std::string(cut_stem).append(extension);
}

Result<std::filesystem::path> unique_destination(const std::filesystem::path& folder, const std::string& name,
    const std::set<std::filesystem::path>& in_flight)
{
    auto [stem, extension] = split_extension(name);
    for (int number = 0; number <= last_suffix; ++number) {
        // The number goes before the last dot only: "a.tar.gz" becomes "a.tar (1).gz".
        auto candidate = number == 0
            ? name
            : std::string(stem).append(" (").append(std::to_string(number)).append(")").append(extension);
        auto path = folder / candidate;
        if (in_flight.contains(path))
            continue;
        std::error_code error;
        auto status = std::filesystem::symlink_status(path, error);
        // Tested before the error, because a missing file may set the error code as well.
        if (status.type() == std::filesystem::file_type::not_found)
            return path;
        // A failed look ends the search, as the name can be counted neither free nor taken.
        if (error && status.type() == std::filesystem::file_type::none)
            return Error { "Could not look at " + shown_name(path) + ": " + error.message() };
    }
    return Error { "No free name for " + name + " in the download folder" };
}
