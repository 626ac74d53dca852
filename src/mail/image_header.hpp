#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <string_view>

// The pixel size a decoder gives an image, read from its header alone (nothing is decoded).
struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t pixels() const { return std::uint64_t { width } * height; }
};

// The longest signature `starts_like_raster_image` needs.
inline constexpr std::size_t raster_signature_bytes = 12;

// True when the first bytes are those of an image WebKit decodes into a bitmap: PNG, JPEG, GIF,
// WebP, BMP or ICO (and AVIF, HEIF or JPEG XL, whose size this reader does not take).
bool starts_like_raster_image(std::string_view first_bytes);

// The size of a raster image from its whole body; an error when no header gives one (a broken or
// cut header, or a format whose size is not read here). An ICO counts its largest entry.
Result<ImageSize> read_image_size(std::string_view body);
