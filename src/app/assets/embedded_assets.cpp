#include "app/assets/embedded_assets.hpp"

#include "base/owned.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace {

using BrotliDecoder = Owned<BrotliDecoderState, BrotliDecoderDestroyInstance>;

std::optional<std::string> brotli_decompress(std::string_view compressed)
{
    BrotliDecoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return std::nullopt;
    auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
    size_t available_in = compressed.size();
    std::string out;
    // 4 KiB steps keep the working buffer small; the page's largest file is about a megabyte.
    uint8_t step[4096];
    for (;;) {
        uint8_t* next_out = step;
        size_t available_out = sizeof step;
        auto state = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<char*>(step), sizeof step - available_out);
        if (state == BROTLI_DECODER_RESULT_SUCCESS)
            return available_in == 0 ? std::optional(std::move(out)) : std::nullopt;
        if (state == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            continue;
        return std::nullopt; // an error, or input that ends before the stream does
    }
}

} // namespace

std::optional<std::string> lookup_embedded_asset(const EmbeddedAssets& assets, std::string_view key)
{
    // Sorted keys and a binary search: the table holds a handful of files, so this is as fast as a
    // hash map.
    auto file = std::lower_bound(assets.files.begin(), assets.files.end(), key,
        [](const EmbeddedFile& entry, std::string_view wanted) { return entry.key < wanted; });
    if (file == assets.files.end() || file->key != key)
        return std::nullopt;
    return brotli_decompress(file->brotli);
}

std::vector<RecordedHash> recorded_hashes_for_page(const EmbeddedAssets& assets, std::string_view key)
{
    std::vector<RecordedHash> hashes(
        assets.hashes_for_every_page.begin(), assets.hashes_for_every_page.end());
    for (const auto& page : assets.pages)
        if (page.key == key)
            hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
    return hashes;
}
