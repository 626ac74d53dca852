#pragma once

#include "commands/reply_shape.hpp"
#include "mail/remote_image.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The page shows a fetched image by a URL of this scheme, which the window serves from the cache
// below: the bytes never cross the bridge, and nothing of the scheme reaches the network.
inline constexpr std::string_view remote_image_scheme = "mail-image";

// One fetched image as the cache holds it. `src` is "mail-image:" and a random token: a mail
// cannot name an image it has not been shown, and a token names nothing once its entry is gone.
struct CachedImage {
    std::string src;
    std::string mime_type;
    std::shared_ptr<const std::string> bytes;
    std::uint64_t pixels = 0;
};

// What the page hears of one fetch, done or failed: what it costs the mail's budget (the bytes
// read, and for a shown image the bitmap it decodes to, width × height × 4) and, for an image,
// its src. `failure` is why there is none; `placeholder` the words for the reader when the image
// was refused for its size.
struct RemoteImageAnswer {
    std::string mime_type;
    std::string src;
    std::size_t bytes = 0;
    std::uint64_t decoded_bytes = 0;
    std::optional<std::string> failure;
    std::optional<std::string> placeholder;
};

constexpr auto reply_fields(const RemoteImageAnswer*)
{
    return reply_record<RemoteImageAnswer>("RemoteImage", field("mimeType", &RemoteImageAnswer::mime_type),
        field("src", &RemoteImageAnswer::src), field("bytes", &RemoteImageAnswer::bytes),
        field("decodedBytes", &RemoteImageAnswer::decoded_bytes),
        omittable("failure", &RemoteImageAnswer::failure),
        omittable("placeholder", &RemoteImageAnswer::placeholder));
}

// The images fetched lately, by URL and by token, least recently used first out. Bounded by the
// bytes it holds and by its count; an image larger than the whole budget is handed back unkept.
class RemoteImageCache {
public:
    RemoteImageCache(std::size_t byte_budget, std::size_t max_entries);

    std::optional<CachedImage> find_url(std::string_view url);
    std::optional<CachedImage> find_src(std::string_view src);
    CachedImage put(std::string url, RemoteImage image);

    std::size_t bytes_held() const { return m_bytes; }

private:
    struct Entry {
        std::string url;
        CachedImage image;
    };
    void touch(std::list<Entry>::iterator at);

    std::size_t m_budget;
    std::size_t m_max_entries;
    std::size_t m_bytes = 0;
    std::list<Entry> m_entries; // most recently used first
};

inline constexpr std::size_t remote_image_cache_bytes = 96 * 1024 * 1024;
inline constexpr std::size_t remote_image_cache_entries = 256;

// Through the process's one cache, shared by the fetch command (any thread) and the window's
// scheme handler (the GTK thread): a URL fetched lately is answered from memory, another one by
// fetch_remote_image and kept. A failed fetch is an answer too, with what it read.
Task<Result<RemoteImageAnswer>> fetch_remote_image_cached(const AppHandle& app, std::string url);

// The bytes behind a src the cache handed out, for the window; nothing once it is gone.
std::optional<CachedImage> find_cached_remote_image(std::string_view src);
