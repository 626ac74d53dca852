#pragma once

#include "base/result.hpp"
#include "platform/task.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct AppHandle;

// A fetched remote image of a mail. `pixels` is what a decoder makes of it (width × height from
// its header); 0 for an SVG, which is drawn at the size it is laid out at, not decoded whole.
struct RemoteImage {
    std::string mime_type;
    std::string bytes;
    std::uint64_t pixels = 0;
};

inline constexpr std::size_t max_remote_image_bytes = 15'728'640;
// 4096 × 4096: a 64 MiB bitmap once decoded. Larger ones are refused with words for the reader.
inline constexpr std::uint64_t max_remote_image_pixels = 16'777'216;
// How the failure of an image refused for its pixels begins: its words are the reader's.
inline constexpr std::string_view image_not_shown_prefix = "Image not shown: ";

// The MIME type from a Content-Type header: a plain "image/<name>" (^image/[a-z0-9.+-]+$, after
// cleaning) as given, else the first bytes of the body decide; "" when neither names an image.
std::string remote_image_mime_type(std::string_view content_type_header, std::string_view first_bytes);

// Fetches an http(s) image that a mail refers to. The mail's sender chose the URL, so every
// connection (each redirect hop too) passes the address guard, the body is capped while it
// arrives and dropped as soon as its first bytes show it is no image, and at most six fetches run
// at once in the process; later ones wait their turn. A raster image must have a header that
// gives its size, within `max_remote_image_pixels`. `bytes_taken`, when given, hears how many body
// bytes were read, whatever the outcome: the caller's budget pays for those too.
Task<Result<RemoteImage>> fetch_remote_image(
    const AppHandle& app, std::string url, std::size_t* bytes_taken = nullptr);
