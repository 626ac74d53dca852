/*
 * Checks the type chosen for a file from its path and leading bytes. One table drives
 * content_type_for: the first rows show that a known signature beats the extension, and the later
 * ones show what the extension gives when the bytes say nothing. Paths ending in ".svg" are the
 * exception, since their bytes are not consulted.
 */
#include "app/assets/content_type.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(ContentTypeFor, SniffsLeadingBytesFirstThenFollowsTheExtension)
{
    struct Case {
        const char* path;
        // Kept with its length because several samples contain zero bytes. Without the s suffix,
        // the MP4 sample would end at its first byte and be empty.
        std::string bytes;
        const char* type;
    };
    // "RIFF" alone decides nothing: the four bytes after the size field tell WEBP from WAVE. An
    // extension missing from the table gives text/html, as for "archive.tar" and the upper-case
    // "APP.JS", whereas a path with no extension gives application/octet-stream.
    const Case cases[] = {
        // Signatures win over any extension but ".svg".
        { "a.js", "\x89PNG\r\n\x1a\n...."s, "image/png" },
        { "a.css", "\xff\xd8\xff\xe0"s, "image/jpeg" },
        { "a.txt", "GIF89a"s, "image/gif" },
        { "a.bin", "RIFF\0\0\0\0WEBPVP8 "s, "image/webp" },
        { "a.bin", "RIFF\0\0\0\0WAVEfmt "s, "audio/x-wav" },
        { "a.bin", "WAVE but no RIFF"s, "application/octet-stream" },
        { "a.bin", "wOF2...."s, "font/woff2" },
        { "a.bin", "PK\3\4"s, "application/zip" },
        { "a.bin",
            "\0\0\0\x18"
            "ftypmp42"s,
            "video/mp4" },
        { "a.bin",
            "\x7f"
            "ELF\2\1"s,
            "application/x-executable" },
        { "a.bin", "%PDF-1.7"s, "application/pdf" },
        { "a.js", "#!/bin/sh\necho"s, "text/x-shellscript" },
        { "a.js", "<?xml version=\"1.0\"?>"s, "text/xml" },
        { "a.js", "\n  <!DOCTYPE html><html>"s, "text/html" },
        { "a.js", "<HTML>"s, "text/html" },
        { "a.js", "<!-- note -->"s, "text/html" },
        { "a.js", "<p>hello</p>"s, "text/html" },
        // "<a" opens HTML only as a whole tag name.
        { "a.js", "<abbr>x</abbr>"s, "text/javascript" },
        { "a.ico", "<!doctype html>"s, "text/html" },
        // ".svg" skips sniffing.
        { "missing.svg", "<!doctype html>"s, "image/svg+xml" },
        // The extension table, as written (lower case only).
        { "style.less", "a{}"s, "text/css" },
        { "style.sass", "a{}"s, "text/css" },
        { "style.styl", "a{}"s, "text/css" },
        { "data.csv", "a,b"s, "text/csv" },
        { "app.mjs", "export {}"s, "text/javascript" },
        { "data.json", "{}"s, "application/json" },
        { "data.jsonld", "{}"s, "application/ld+json" },
        { "doc.rtf", "{\\rtf1}"s, "application/rtf" },
        { "clip.mp4", "...."s, "video/mp4" },
        { "notes.txt", "plain words"s, "text/plain" },
        { "blob.bin", "plain words"s, "application/octet-stream" },
        { "icon.ico", "plain words"s, "image/vnd.microsoft.icon" },
        { "page.html", "plain words"s, "text/html" },
        { "APP.JS", "plain words"s, "text/html" },
        { "archive.tar", "plain words"s, "text/html" },
        { "settings", "plain words"s, "application/octet-stream" },
        { "", ""s, "application/octet-stream" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path << " " << c.bytes;
}

} // namespace
