/*
 * Keeps fetched mail images in memory and hands the page a random src for each instead of the
 * bytes. A fetch looks its URL up first, goes to the network on a miss, and stores what arrives;
 * the window later trades the src for the bytes. Both go through one locked cache, and the lock is
 * not held while a download runs.
 */
#include "mail/remote_image_cache.hpp"

#include "base/hex.hpp"
#include "base/locked.hpp"
#include "base/random_bytes.hpp"

#include <array>
#include <cstdint>

namespace {

std::string new_src()
{
    std::array<std::uint8_t, 16> bytes {};
    fill_random_or_abort(bytes, "mail", "no remote image can be shown");
    std::string src(remote_image_scheme);
    src += ':';
    hex_encode(bytes, src);
    return src;
}

Locked<RemoteImageCache>& process_cache()
{
    static Locked<RemoteImageCache> cache(
        std::in_place, remote_image_cache_bytes, remote_image_cache_entries);
    return cache;
}

} // namespace

RemoteImageCache::RemoteImageCache(std::size_t byte_budget, std::size_t max_entries)
    : m_budget(byte_budget)
    , m_max_entries(max_entries)
{ }

void RemoteImageCache::touch(std::list<Entry>::iterator at)
{
    // Splicing relinks the node without copying it, so the caller's iterator stays valid and can
    // still be read afterwards.
    m_entries.splice(m_entries.begin(), m_entries, at);
}

std::optional<CachedImage> RemoteImageCache::find_url(std::string_view url)
{
    for (auto at = m_entries.begin(); at != m_entries.end(); ++at) {
        if (at->url == url) {
            touch(at);
            return at->image;
        }
    }
    return std::nullopt;
}

std::optional<CachedImage> RemoteImageCache::find_src(std::string_view src)
{
    for (auto at = m_entries.begin(); at != m_entries.end(); ++at) {
        if (at->image.src == src) {
            touch(at);
            return at->image;
        }
    }
    return std::nullopt;
}

CachedImage RemoteImageCache::put(std::string url, RemoteImage image)
{
    for (auto at = m_entries.begin(); at != m_entries.end(); ++at) {
        if (at->url == url) {
            // The bytes come off the total before the erase, which ends the iterator. The replaced
            // entry's src stops resolving, as the new one gets its own token.
            m_bytes -= at->image.bytes->size();
            m_entries.erase(at);
            break;
        }
    }
    CachedImage cached { new_src(), std::move(image.mime_type),
        std::make_shared<const std::string>(std::move(image.bytes)), image.pixels };
    auto size = cached.bytes->size();
    if (size > m_budget)
        return cached;
    // Evicts from the least recently used end: with 90 MiB held and 10 MiB arriving, entries go
    // until at most 86 MiB remain. The empty check ends the loop even when the entry limit is
    // zero.
    while (!m_entries.empty() && (m_bytes + size > m_budget || m_entries.size() >= m_max_entries)) {
        m_bytes -= m_entries.back().image.bytes->size();
        m_entries.pop_back();
    }
    m_entries.push_front(Entry { std::move(url), cached });
    m_bytes += size;
    return cached;
}

namespace {

RemoteImageAnswer answer_of(const CachedImage& image)
{
    // Four bytes per pixel: 1000 × 500 counts as 2,000,000 decoded bytes, an SVG as 0.
    return { image.mime_type, image.src, image.bytes->size(), image.pixels * 4, std::nullopt, std::nullopt };
}

} // namespace

Task<Result<RemoteImageAnswer>> fetch_remote_image_cached(const AppHandle& app, std::string url)
{
    if (auto hit = process_cache().with([&](RemoteImageCache& cache) { return cache.find_url(url); }))
        co_return answer_of(*hit);
    std::size_t taken = 0;
    auto fetched = co_await fetch_remote_image(app, url, &taken);
    if (!fetched) {
        RemoteImageAnswer failed;
        failed.bytes = taken;
        failed.failure = fetched.error().message;
        // Only a refusal for pixel size carries this prefix; "http 404" stays a failure without a
        // placeholder.
        if (failed.failure->starts_with(image_not_shown_prefix))
            failed.placeholder = failed.failure;
        co_return failed;
    }
    co_return answer_of(process_cache().with(
        [&](RemoteImageCache& cache) { return cache.put(std::move(url), std::move(*fetched)); }));
}

std::optional<CachedImage> find_cached_remote_image(std::string_view src)
{
    return process_cache().with([&](RemoteImageCache& cache) { return cache.find_src(src); });
}
