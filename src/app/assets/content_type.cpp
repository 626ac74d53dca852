/*
 * Picks a file's MIME type from its content first and its name second. The leading bytes are
 * compared with a table of signatures, then with common HTML openings. The extension decides only
 * when neither matches or the path ends in ".svg". The types returned are views of string
 * literals, so they outlive the bytes they were judged from.
 */
#include "app/assets/content_type.hpp"

#include "base/ascii.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace {

struct Signature {
    // Where the magic starts, counted from the file's first byte: "ftyp" at 4 needs a file of at
    // least 4 + 4 = 8 bytes.
    size_t offset;
    // Compared byte for byte. The table's sv literals keep embedded zeros, so "MM\0*" has length
    // 4; built from a plain char pointer, it would end at the first zero.
    std::string_view magic;
    std::string_view type;
};

using namespace std::string_view_literals;

// Checked in order; the RIFF containers name their kind at offset 8.
constexpr std::array signatures {
    Signature { 0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv },
    Signature { 0, "\xff\xd8\xff"sv, "image/jpeg"sv },
    Signature { 0, "GIF87a"sv, "image/gif"sv },
    Signature { 0, "GIF89a"sv, "image/gif"sv },
    Signature { 8, "WEBP"sv, "image/webp"sv },
    Signature { 8, "WAVE"sv, "audio/x-wav"sv },
    Signature { 8, "AVI "sv, "video/x-msvideo"sv },
    Signature { 0, "II*\0"sv, "image/tiff"sv },
    Signature { 0, "MM\0*"sv, "image/tiff"sv },
    Signature { 0, "\0\0\1\0"sv, "image/vnd.microsoft.icon"sv },
    Signature { 0, "BM"sv, "image/bmp"sv },
    Signature { 0, "%PDF-"sv, "application/pdf"sv },
    Signature { 0, "PK\3\4"sv, "application/zip"sv },
    Signature { 0, "\x1f\x8b"sv, "application/gzip"sv },
    Signature { 0, "7z\xbc\xaf\x27\x1c"sv, "application/x-7z-compressed"sv },
    Signature { 0, "Rar!\x1a\x07"sv, "application/vnd.rar"sv },
    Signature { 0, "wOFF"sv, "font/woff"sv },
    Signature { 0, "wOF2"sv, "font/woff2"sv },
    Signature { 0, "\0\1\0\0\0"sv, "font/ttf"sv },
    Signature { 0, "OTTO"sv, "font/otf"sv },
    Signature { 0, "ID3"sv, "audio/mpeg"sv },
    Signature { 0, "OggS"sv, "audio/ogg"sv },
    Signature { 0, "fLaC"sv, "audio/x-flac"sv },
    Signature { 4, "ftyp"sv, "video/mp4"sv },
    Signature { 0, "\x1a\x45\xdf\xa3"sv, "video/webm"sv },
    Signature { 0,
        "\x7f"
        "ELF"sv,
        "application/x-executable"sv },
    Signature { 0, "MZ"sv, "application/vnd.microsoft.portable-executable"sv },
    Signature { 0, "\0asm"sv, "application/wasm"sv },
    Signature { 0, "#!"sv, "text/x-shellscript"sv },
    Signature { 0, "<?xml"sv, "text/xml"sv },
};

// Openings of an HTML document (after white space, any letter case); each but the comment must be
// followed by a space or ">" to count, so "<a" does not match "<abbr" or "<p" "<path".
constexpr std::array html_openings { "<!doctype html"sv, "<html"sv, "<head"sv, "<body"sv, "<script"sv,
    "<iframe"sv, "<h1"sv, "<div"sv, "<font"sv, "<table"sv, "<a"sv, "<style"sv, "<title"sv, "<b"sv, "<br"sv,
    "<p"sv };

bool looks_like_html(std::string_view bytes)
{
    // Empty or all-blank input ends here; substr would throw if it were given npos.
    size_t start = bytes.find_first_not_of(" \t\n\f\r");
    if (start == std::string_view::npos)
        return false;
    auto text = bytes.substr(start);
    if (text.starts_with("<!--"))
        return true;
    for (auto opening : html_openings) {
        // The size test guards the read of the next character: a text that is just "<html" has
        // none and does not count.
        if (!starts_with_ascii_ignoring_case(text, opening) || text.size() == opening.size())
            continue;
        // "<HTML>" passes with ">" here, while "<header>" matches "<head" but goes on with "e" and
        // is refused.
        char next = text[opening.size()];
        if (next == ' ' || next == '>')
            return true;
    }
    return false;
}

// Extensions without their dot, compared exactly and in order by content_type_for.
constexpr std::pair<std::string_view, std::string_view> extension_types[] = {
    { "bin", "application/octet-stream" },
    { "css", "text/css" },
    { "less", "text/css" },
    { "sass", "text/css" },
    { "styl", "text/css" },
    { "csv", "text/csv" },
    { "html", "text/html" },
    { "ico", "image/vnd.microsoft.icon" },
    { "js", "text/javascript" },
    { "mjs", "text/javascript" },
    { "json", "application/json" },
    { "jsonld", "application/ld+json" },
    { "mp4", "video/mp4" },
    { "rtf", "application/rtf" },
    { "svg", "image/svg+xml" },
    { "txt", "text/plain" },
};

} // namespace

std::optional<std::string_view> sniff_content_type(std::string_view bytes)
{
    // The length test must come first, since substr throws when the offset lies past the end.
    // "RIFF", four more bytes and "WAVE" make 12 bytes, just enough for the row at offset 8.
    for (const auto& signature : signatures)
        if (bytes.size() >= signature.offset + signature.magic.size()
            && bytes.substr(signature.offset, signature.magic.size()) == signature.magic) {
            // The RIFF kinds need the container's own opening too.
            if (signature.offset == 8 && !bytes.starts_with("RIFF"))
                continue;
            return signature.type;
        }
    // Tried after the whole table, so a text opening with "<?xml" is reported as XML even when
    // HTML follows.
    if (looks_like_html(bytes))
        return "text/html";
    return std::nullopt;
}

std::string_view content_type_for(std::string_view path, std::string_view bytes)
{
    // An SVG file may open with "<?xml", which sniffing would report as text/xml, so its name
    // decides instead.
    if (!path.ends_with(".svg"))
        if (auto sniffed = sniff_content_type(bytes))
            return *sniffed;
    // The last dot counts: "assets/app.min.js" gives "js".
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return "application/octet-stream";
    auto extension = path.substr(dot + 1);
    for (const auto& [known, type] : extension_types)
        if (extension == known)
            return type;
    // An extension missing from the table ends here, unlike a path without a dot, which was given
    // the octet-stream type above.
    return "text/html";
}
