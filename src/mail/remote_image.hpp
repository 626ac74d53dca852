#pragma once

#include "base/result.hpp"
#include "platform/task.hpp"

#include <cstddef>
#include <string>
#include <string_view>

struct AppHandle;

// A fetched remote image of a mail.
struct RemoteImage {
    std::string mime_type;
    std::string bytes;
};

inline constexpr std::size_t max_remote_image_bytes = 15'728'640;

// The MIME type from a Content-Type header: a plain "image/<name>" (^image/[a-z0-9.+-]+$, after
// cleaning) as given, else the first bytes of the body decide; "" when neither names an image.
std::string remote_image_mime_type(std::string_view content_type_header, std::string_view first_bytes);

// Fetches an http(s) image that a mail refers to. The mail's sender chose the URL, so every
// connection (each redirect hop too) passes the address guard, the body is capped while it
// arrives, and at most six fetches run at once in the process; later ones wait their turn.
Task<Result<RemoteImage>> fetch_remote_image(const AppHandle& app, std::string url);
