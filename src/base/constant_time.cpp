/*
 * Compares the sizes first, because CRYPTO_memcmp reads one length from both buffers.
 */
#include "base/constant_time.hpp"

#include <openssl/crypto.h>

bool constant_time_equal(std::string_view given, std::string_view expected)
{
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}
