#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One file of the page as the build embedded it: its absolute path ("/index.html") and its
// brotli-compressed bytes.
struct EmbeddedFile {
    std::string_view key;
    std::string_view brotli;
};

enum class HashKind { Script, Style };

// A recorded hash source such as "'sha256-…'" for the policy of HTML responses.
struct RecordedHash {
    std::string_view source;
    HashKind kind;
};

// The hashes recorded for one HTML page, beside those every page gets.
struct PageHashes {
    std::string_view key;
    std::span<const RecordedHash> hashes;
};

// Everything the build's embed_assets tool generates for one page build; immutable, lives for the
// whole process. `files` and `pages` are sorted by key.
struct EmbeddedAssets {
    std::span<const EmbeddedFile> files;
    std::span<const RecordedHash> hashes_for_every_page;
    std::span<const PageHashes> pages;
    std::string_view content_security_policy;
    std::string_view email_link_bridge_hash;
};

// The table compiled from ui/dist (generated into the build directory's assets_gen.cpp).
const EmbeddedAssets& embedded_assets();

// The decompressed bytes of the file under `key`, or nothing when the key is missing or its data
// does not decompress. Decompresses afresh on every call.
std::optional<std::string> lookup_embedded_asset(const EmbeddedAssets& assets, std::string_view key);

// The hashes for every page followed by those recorded for `key`.
std::vector<RecordedHash> recorded_hashes_for_page(const EmbeddedAssets& assets, std::string_view key);
