/*
 * Checks how image dimensions are read from a file's leading bytes, using byte strings built by
 * hand. The builders assemble minimal headers from big- and little-endian integer helpers, and
 * size_of turns a result or an error into one string so that a table can hold both. A second test
 * looks only at format signatures, which also cover formats whose size is reported as unreadable.
 */
#include "mail/image_header.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace std::string_literals;

namespace {

// The casts keep only the low byte of each shifted value, so v may be wider than 16 bits: be32
// passes its whole value for the lower half.
std::string be16(std::uint32_t v)
{
    return { static_cast<char>(v >> 8), static_cast<char>(v) };
}

std::string be32(std::uint32_t v)
{
    return be16(v >> 16) + be16(v);
}

std::string le16(std::uint32_t v)
{
    return { static_cast<char>(v), static_cast<char>(v >> 8) };
}

std::string le32(std::uint32_t v)
{
    return le16(v) + le16(v >> 16);
}

std::string png(std::uint32_t width, std::uint32_t height)
{
    // The s suffix keeps the zero bytes that a plain literal would end at. Width starts at offset
    // 16 and height at 20, so a cut to 20 bytes leaves the width but no height.
    return "\x89PNG\r\n\x1a\n"s + be32(13) + "IHDR" + be32(width) + be32(height) + "\x08\x06\0\0\0"s;
}

// A JPEG with an APP0 segment and a fill byte before its frame header.
std::string jpeg(std::uint32_t width, std::uint32_t height, char frame = '\xC0')
{
    // A segment length counts its own two bytes, so 16 is followed by 14 more. The frame header
    // stores height before width.
    return "\xFF\xD8\xFF\xE0"s + be16(16) + std::string(14, 'j') + "\xFF\xFF"s + frame + be16(17) + "\x08"
        + be16(height) + be16(width) + std::string(12, '\0');
}

std::string gif(std::uint32_t width, std::uint32_t height, std::string frames = "")
{
    return "GIF89a" + le16(width) + le16(height) + "\0\0\0"s + frames + ";";
}

std::string gif_frame(std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height)
{
    // A graphic control extension first, then the descriptor, the code size and one data block.
    return "\x21\xF9\x04\0\0\0\0\0"s + "," + le16(left) + le16(top) + le16(width) + le16(height) + "\0\x02"s
        + "\x01x\0"s;
}

std::string bmp(std::int32_t width, std::int32_t height)
{
    // A negative height is stored in two's complement, so -20 becomes 0xFFFFFFEC.
    return "BM" + std::string(12, '\0') + le32(40) + le32(static_cast<std::uint32_t>(width))
        + le32(static_cast<std::uint32_t>(height));
}

std::string ico(std::uint8_t width, std::uint8_t height, const std::string& held)
{
    // The held image starts at 22: a 6-byte directory plus one 16-byte entry.
    return "\0\0\1\0\1\0"s + static_cast<char>(width) + static_cast<char>(height) + std::string(6, '\0')
        + le32(static_cast<std::uint32_t>(held.size())) + le32(22) + held;
}

std::string size_of(const std::string& body)
{
    auto size = read_image_size(body);
    if (!size)
        return "error: " + size.error().message;
    return std::to_string(size->width) + "x" + std::to_string(size->height);
}

} // namespace

TEST(ImageHeader, GivesTheSizeADecoderWouldMake)
{
    struct Case {
        const char* name;
        std::string body;
        std::string size;
    };
    const std::string riff = "RIFF"s + le32(100) + "WEBP";
    // The GIF frame starts at 5 and is 10 wide, so it widens the 10-pixel screen to 15. Lossless
    // WebP packs width and height less one into 14 bits each, hence 1023 and 767; the extended
    // form uses 24 bits, where 3F 9C 00 is 39999. In an ICO a directory byte of 0 means 256, and a
    // held bitmap comes without its 14-byte file header.
    const Case cases[] = {
        { "png", png(12000, 12000), "12000x12000" },
        { "png cut in its header", png(1, 1).substr(0, 20), "error: image size unreadable" },
        { "png without IHDR first", "\x89PNG\r\n\x1a\n"s + be32(13) + "IDAT" + be32(5) + be32(5),
            "error: image size unreadable" },
        { "jpeg baseline", jpeg(640, 480), "640x480" },
        { "jpeg progressive", jpeg(65535, 65535, '\xC2'), "65535x65535" },
        { "jpeg scan before any frame", "\xFF\xD8\xFF\xDA"s + be16(8) + std::string(20, '\0'),
            "error: image size unreadable" },
        { "jpeg segment running past the end", "\xFF\xD8\xFF\xE1"s + be16(60000) + "x",
            "error: image size unreadable" },
        { "gif screen", gif(300, 200), "300x200" },
        { "gif frame beyond its screen", gif(10, 10, gif_frame(5, 0, 10, 40000)), "15x40000" },
        { "webp lossy", riff + "VP8 " + std::string(10, '\0') + le16(800) + le16(600), "800x600" },
        { "webp lossless",
            riff + "VP8L" + le32(5) + "\x2F" + le32((1023u) | (767u << 14)) + std::string(5, '\0'),
            "1024x768" },
        { "webp extended", riff + "VP8X" + le32(10) + le32(0) + "\x3F\x9C\0\x3F\x9C\0"s, "40000x40000" },
        { "webp of another chunk", riff + "ALPH" + std::string(20, '\0'), "error: image size unreadable" },
        { "bmp", bmp(1920, 1080), "1920x1080" },
        { "bmp stored top down", bmp(30, -20), "30x20" },
        { "bmp of negative width", bmp(-30, 20), "error: image size unreadable" },
        { "bmp of the old header", "BM" + std::string(12, '\0') + le32(12) + le16(64) + le16(32), "64x32" },
        { "ico by its directory", ico(0, 0, bmp(256, 512).substr(14)), "256x512" },
        { "ico holding a larger png", ico(16, 16, png(20000, 20000)), "20000x20000" },
        { "ico whose entry lies past the end", "\0\0\1\0\1\0"s + std::string(10, '\0') + le32(9999),
            "error: image size unreadable" },
        { "avif", "\0\0\0\x1C"s + "ftypavif" + std::string(16, '\0'), "error: image size unreadable" },
        { "no image at all", "<html>", "error: image size unreadable" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(size_of(c.body), c.size) << c.name;
}

TEST(ImageHeader, KnowsABitmapFromItsFirstBytes)
{
    // Cutting to raster_signature_bytes shows that this many bytes are enough. The AVIF literal is
    // split after \x1C because the f of ftyp would be read as another hex digit.
    for (std::string bitmap : { png(1, 1), jpeg(1, 1), gif(1, 1), "RIFF\0\0\0\0WEBPVP8 "s, "BM"s,
             "\0\0\1\0\1\0"s, "\0\0\2\0\1\0"s, "\0\0\0\x1C"s + "ftypavif", "\xFF\x0A"s })
        EXPECT_TRUE(starts_like_raster_image(bitmap.substr(0, raster_signature_bytes))) << bitmap;
    for (std::string other : { "<svg/>"s, "<html><body>"s, "GIF88a"s, "RIFF\0\0\0\0WAVE"s, ""s, "\0\0\3\0"s })
        EXPECT_FALSE(starts_like_raster_image(other)) << other;
}
