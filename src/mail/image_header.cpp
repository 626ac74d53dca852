#include "mail/image_header.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

const Error unreadable { "image size unreadable" };

// Readers of little- and big-endian numbers at `at`; the caller has checked the length.
std::uint32_t byte_at(std::string_view bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes[at]);
}

std::uint32_t le16(std::string_view bytes, std::size_t at)
{
    return byte_at(bytes, at) | byte_at(bytes, at + 1) << 8;
}

std::uint32_t be16(std::string_view bytes, std::size_t at)
{
    return byte_at(bytes, at) << 8 | byte_at(bytes, at + 1);
}

std::uint32_t le24(std::string_view bytes, std::size_t at)
{
    return le16(bytes, at) | byte_at(bytes, at + 2) << 16;
}

std::uint32_t le32(std::string_view bytes, std::size_t at)
{
    return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

std::uint32_t be32(std::string_view bytes, std::size_t at)
{
    return be16(bytes, at) << 16 | be16(bytes, at + 2);
}

constexpr std::string_view png_signature { "\x89PNG\r\n\x1a\n", 8 };

bool is_png(std::string_view bytes)
{
    return bytes.starts_with(png_signature);
}

bool is_jpeg(std::string_view bytes)
{
    return bytes.starts_with("\xFF\xD8\xFF");
}

bool is_gif(std::string_view bytes)
{
    return bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a");
}

bool is_webp(std::string_view bytes)
{
    return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
}

bool is_bmp(std::string_view bytes)
{
    return bytes.starts_with("BM");
}

bool is_ico(std::string_view bytes)
{
    return bytes.starts_with(std::string_view("\0\0\1\0", 4))
        || bytes.starts_with(std::string_view("\0\0\2\0", 4));
}

// AVIF and HEIF (an ISO box "ftyp" first) and JPEG XL (a bare code stream or its container).
bool is_unread_format(std::string_view bytes)
{
    return (bytes.size() >= 8 && bytes.substr(4, 4) == "ftyp") || bytes.starts_with("\xFF\x0A")
        || bytes.starts_with(std::string_view("\0\0\0\x0CJXL ", 8));
}

Result<ImageSize> png_size(std::string_view bytes)
{
    if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR")
        return unreadable;
    return ImageSize { be32(bytes, 16), be32(bytes, 20) };
}

bool is_frame_marker(std::uint32_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The first frame header, walking the segments before it; the scan data comes after it.
Result<ImageSize> jpeg_size(std::string_view bytes)
{
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (byte_at(bytes, at) != 0xFF)
            return unreadable;
        std::uint32_t marker = byte_at(bytes, at + 1);
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return unreadable;
        std::uint32_t length = be16(bytes, at + 2);
        if (is_frame_marker(marker)) {
            if (at + 9 > bytes.size() || length < 7)
                return unreadable;
            return ImageSize { be16(bytes, at + 7), be16(bytes, at + 5) };
        }
        if (length < 2)
            return unreadable;
        at += 2 + length;
    }
    return unreadable;
}

// Skips a run of GIF sub-blocks (a size byte, that many bytes) and the empty one that ends it.
bool skip_sub_blocks(std::string_view bytes, std::size_t& at)
{
    while (at < bytes.size()) {
        std::uint32_t size = byte_at(bytes, at);
        at += 1 + size;
        if (size == 0)
            return true;
    }
    return false;
}

std::size_t colour_table_bytes(std::uint32_t flags)
{
    return (flags & 0x80) ? 3u * (2u << (flags & 7)) : 0;
}

// The logical screen, grown to hold every frame: a frame larger than its screen is decoded whole.
Result<ImageSize> gif_size(std::string_view bytes)
{
    if (bytes.size() < 13)
        return unreadable;
    ImageSize size { le16(bytes, 6), le16(bytes, 8) };
    std::size_t at = 13 + colour_table_bytes(byte_at(bytes, 10));
    while (at < bytes.size()) {
        std::uint32_t block = byte_at(bytes, at);
        if (block == 0x3B)
            break;
        if (block == 0x21) {
            at += 2;
            if (!skip_sub_blocks(bytes, at))
                break;
        } else if (block == 0x2C) {
            if (at + 10 > bytes.size())
                break;
            size.width = std::max(size.width, le16(bytes, at + 1) + le16(bytes, at + 5));
            size.height = std::max(size.height, le16(bytes, at + 3) + le16(bytes, at + 7));
            at += 10 + colour_table_bytes(byte_at(bytes, at + 9)) + 1;
            if (!skip_sub_blocks(bytes, at))
                break;
        } else {
            break;
        }
    }
    return size;
}

Result<ImageSize> webp_size(std::string_view bytes)
{
    if (bytes.size() < 30)
        return unreadable;
    auto chunk = bytes.substr(12, 4);
    if (chunk == "VP8 ")
        return ImageSize { le16(bytes, 26) & 0x3FFF, le16(bytes, 28) & 0x3FFF };
    if (chunk == "VP8L") {
        std::uint32_t bits = le32(bytes, 21);
        return ImageSize { (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1 };
    }
    if (chunk == "VP8X")
        return ImageSize { le24(bytes, 24) + 1, le24(bytes, 27) + 1 };
    return unreadable;
}

// The width and height of a device-independent bitmap's header at `at` (an old one of 12 bytes
// holds 16-bit values; a negative height is a picture stored top down).
Result<ImageSize> dib_size(std::string_view bytes, std::size_t at)
{
    if (at + 8 > bytes.size())
        return unreadable;
    if (le32(bytes, at) == 12)
        return ImageSize { le16(bytes, at + 4), le16(bytes, at + 6) };
    if (at + 12 > bytes.size())
        return unreadable;
    auto width = static_cast<std::int32_t>(le32(bytes, at + 4));
    auto height = static_cast<std::int64_t>(static_cast<std::int32_t>(le32(bytes, at + 8)));
    if (width < 0)
        return unreadable;
    return ImageSize { static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(std::llabs(height)) };
}

Result<ImageSize> bmp_size(std::string_view bytes)
{
    return dib_size(bytes, 14);
}

// The largest entry, by its directory's size and by the header of what it holds (a PNG or a
// bitmap, whose height counts its mask too), which a decoder may believe instead.
Result<ImageSize> ico_size(std::string_view bytes)
{
    if (bytes.size() < 6)
        return unreadable;
    std::uint32_t count = le16(bytes, 4);
    if (count == 0 || 6 + std::size_t { count } * 16 > bytes.size())
        return unreadable;
    ImageSize largest;
    auto consider = [&](ImageSize size) {
        if (size.pixels() > largest.pixels())
            largest = size;
    };
    for (std::uint32_t entry = 0; entry < count; ++entry) {
        std::size_t at = 6 + std::size_t { entry } * 16;
        std::uint32_t width = byte_at(bytes, at);
        std::uint32_t height = byte_at(bytes, at + 1);
        consider({ width == 0 ? 256 : width, height == 0 ? 256 : height });
        std::size_t offset = le32(bytes, at + 12);
        if (offset >= bytes.size())
            return unreadable;
        auto held = is_png(bytes.substr(offset)) ? png_size(bytes.substr(offset)) : dib_size(bytes, offset);
        if (!held)
            return held.error();
        consider(*held);
    }
    return largest;
}

} // namespace

bool starts_like_raster_image(std::string_view first_bytes)
{
    return is_png(first_bytes) || is_jpeg(first_bytes) || is_gif(first_bytes) || is_webp(first_bytes)
        || is_bmp(first_bytes) || is_ico(first_bytes) || is_unread_format(first_bytes);
}

Result<ImageSize> read_image_size(std::string_view body)
{
    if (is_png(body))
        return png_size(body);
    if (is_jpeg(body))
        return jpeg_size(body);
    if (is_gif(body))
        return gif_size(body);
    if (is_webp(body))
        return webp_size(body);
    if (is_bmp(body))
        return bmp_size(body);
    if (is_ico(body))
        return ico_size(body);
    return unreadable;
}
