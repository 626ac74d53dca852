#include "base/random_bytes.hpp"

#include <openssl/rand.h>

Result<void> fill_random(std::span<std::uint8_t> bytes)
{
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return Error { "The system random source failed" };
    return {};
}
