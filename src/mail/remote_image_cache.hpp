#pragma once

#include "commands/reply_shape.hpp"
#include "mail/remote_image.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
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
};

constexpr auto reply_fields(const CachedImage*)
{
    return reply_record<CachedImage>("RemoteImage", field("mimeType", &CachedImage::mime_type),
        field("src", &CachedImage::src),
        computed(
            "bytes", +[](const CachedImage& image) { return image.bytes->size(); }));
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
// fetch_remote_image and kept.
Task<Result<CachedImage>> fetch_remote_image_cached(const AppHandle& app, std::string url);

// The bytes behind a src the cache handed out, for the window; nothing once it is gone.
std::optional<CachedImage> find_cached_remote_image(std::string_view src);
