// Prints the size of the page as embedded in the binary (goal: at most 400 KB of brotli in all).
#include "app/assets/embedded_assets.hpp"

#include <cstdio>

int main()
{
    size_t compressed = 0, raw = 0;
    for (const auto& file : embedded_assets().files) {
        auto bytes = lookup_embedded_asset(embedded_assets(), file.key);
        if (!bytes) {
            std::fprintf(stderr, "%.*s does not decompress\n", int(file.key.size()), file.key.data());
            return 1;
        }
        std::printf("%-36.*s %9zu bytes brotli %9zu bytes raw\n", int(file.key.size()), file.key.data(),
            file.brotli.size(), bytes->size());
        compressed += file.brotli.size();
        raw += bytes->size();
    }
    std::printf("embedded page: %zu files, %zu bytes brotli (%.1f KB), %zu bytes raw\n",
        embedded_assets().files.size(), compressed, compressed / 1024.0, raw);
}
