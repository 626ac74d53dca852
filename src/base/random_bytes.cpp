/*
 * Fills buffers from OpenSSL's generator, reporting failure either as an Error or by ending the
 * process.
 */
#include "base/random_bytes.hpp"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

Result<void> fill_random(std::span<std::uint8_t> bytes)
{
    // Only 1 means success; RAND_bytes reports failure as 0 or -1.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return Error { "The system random source failed" };
    return {};
}

void fill_random_or_abort(std::span<std::uint8_t> bytes, const char* room, const char* consequence)
{
    if (auto filled = fill_random(bytes); !filled) {
        std::fprintf(stderr, "[%s] %s; %s\n", room, filled.error().message.c_str(), consequence);
        std::abort();
    }
}
