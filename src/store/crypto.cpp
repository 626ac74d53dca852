/*
 * Seals bytes, text and JSON with AES-256-GCM and opens them again. The encrypt functions narrow
 * to encrypt_bytes, which draws the nonce, and then to seal_with_nonce, where the cipher runs. The
 * decrypt functions start from decrypt_bytes, which checks the tag before the JSON parser or the
 * UTF-8 check sees any plaintext. No state is kept between calls: each run of the cipher makes its
 * own context, and a failure returns an error, not partial output.
 */
#include "store/crypto.hpp"

#include "base/json_limits.hpp"
#include "base/owned.hpp"
#include "base/random_bytes.hpp"
#include "base/utf8.hpp"

#include <openssl/evp.h>

#include <memory>

namespace {

// A sealed blob is this much longer than its plaintext, so even an empty text is stored as 16
// bytes.
constexpr std::size_t tag_size = 16;

using CipherContext = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

CipherContext new_context()
{
    return CipherContext(EVP_CIPHER_CTX_new());
}

// Shared by the short-ciphertext, cipher set-up and tag-mismatch failures, so the text does not
// tell a caller which one happened.
Error decrypt_failure(std::string_view label)
{
    return Error { "Failed to decrypt " + std::string(label) };
}

// GCM takes at most 2^36 − 32 bytes under one nonce; EVP works in int-sized pieces.
constexpr std::uint64_t max_plaintext = (std::uint64_t(1) << 36) - 32;

}

Result<EncryptedValue> seal_with_nonce(
    const DataKey& key, const Nonce& nonce, std::span<const std::uint8_t> plaintext)
{
    const Error refused { "Failed to encrypt local agent data" };
    if (plaintext.size() > max_plaintext)
        return refused;
    auto context = new_context();
    if (!context
        || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), nonce.data())
            != 1)
        return refused;

    // Sized once for text and tag together: 5 bytes of plaintext give a 21-byte buffer, with text
    // at 0 to 4 and the tag at 5 to 20.
    EncryptedValue sealed { { nonce.begin(), nonce.end() },
        std::vector<std::uint8_t>(plaintext.size() + tag_size) };
    std::size_t written = 0;
    while (written < plaintext.size()) {
        // The cap of 2^30 keeps the cast to int in range; a 3 GiB input goes through in three
        // pieces.
        int piece = static_cast<int>(std::min<std::size_t>(plaintext.size() - written, 1 << 30));
        int out = 0;
        if (EVP_EncryptUpdate(
                context.get(), sealed.ciphertext.data() + written, &out, plaintext.data() + written, piece)
            != 1)
            return refused;
        written += static_cast<std::size_t>(out);
    }
    int out = 0;
    // For GCM the final call adds no ciphertext but completes the tag, so it must run before the
    // tag is fetched.
    if (EVP_EncryptFinal_ex(context.get(), sealed.ciphertext.data() + written, &out) != 1
        || EVP_CIPHER_CTX_ctrl(
               context.get(), EVP_CTRL_GCM_GET_TAG, tag_size, sealed.ciphertext.data() + plaintext.size())
            != 1)
        return refused;
    return sealed;
}

Result<EncryptedValue> encrypt_bytes(const DataKey& key, std::span<const std::uint8_t> plaintext)
{
    Nonce nonce {};
    // Sealing must stop here on failure: the nonce would still be all zeros, and repeating a nonce
    // under one key breaks GCM.
    if (auto filled = fill_random(nonce); !filled)
        return filled.error();
    return seal_with_nonce(key, nonce, plaintext);
}

Result<EncryptedValue> encrypt_text(const DataKey& key, std::string_view text)
{
    return encrypt_bytes(key, { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() });
}

Result<EncryptedValue> encrypt_json(const DataKey& key, const nlohmann::json& value)
{
    // Writing recurses once per level; a value the reader would refuse is never sealed either.
    if (auto bounded = check_json_depth(value); !bounded)
        return bounded.error();
    std::string text;
    try {
        text = value.dump();
    } catch (const nlohmann::json::exception& error) {
        return Error { error.what() };
    }
    return encrypt_text(key, text);
}

Result<std::vector<std::uint8_t>> decrypt_bytes(
    const DataKey& key, const EncryptedValue& value, std::string_view label)
{
    // EVP is handed only a pointer and reads 12 bytes from it, so a shorter blob would be read
    // past its end.
    if (value.nonce.size() != Nonce {}.size())
        return Error { "Invalid " + std::string(label) + " nonce" };
    // Also keeps the unsigned subtraction below from wrapping; exactly 16 bytes passes and opens
    // to an empty plaintext.
    if (value.ciphertext.size() < tag_size)
        return decrypt_failure(label);

    const std::size_t length = value.ciphertext.size() - tag_size;
    auto context = new_context();
    if (!context
        || EVP_DecryptInit_ex(
               context.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), value.nonce.data())
            != 1)
        return decrypt_failure(label);
    std::vector<std::uint8_t> plaintext(length);
    std::size_t read = 0;
    while (read < length) {
        int piece = static_cast<int>(std::min<std::size_t>(length - read, 1 << 30));
        int out = 0;
        if (EVP_DecryptUpdate(
                context.get(), plaintext.data() + read, &out, value.ciphertext.data() + read, piece)
            != 1)
            return decrypt_failure(label);
        read += static_cast<std::size_t>(out);
    }
    // OpenSSL compares the tag in constant time; on a mismatch the plaintext is dropped unread.
    auto tag = const_cast<std::uint8_t*>(value.ciphertext.data() + length);
    int out = 0;
    // The tag must be set before the final call, which does the comparison; until that succeeds
    // the decrypted bytes are unauthenticated.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tag_size, tag) != 1
        || EVP_DecryptFinal_ex(context.get(), plaintext.data() + read, &out) != 1)
        return decrypt_failure(label);
    return plaintext;
}

Result<nlohmann::json> decrypt_json(const DataKey& key, const EncryptedValue& value, std::string_view label)
{
    auto bytes = decrypt_bytes(key, value, label);
    if (!bytes)
        return bytes.error();
    // Replies copy and write what is read here, both recursively: the same bounds as the bridge's.
    return parse_json_within_limits(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Result<std::string> decrypt_string(const DataKey& key, const EncryptedValue& value, std::string_view label)
{
    auto bytes = decrypt_bytes(key, value, label);
    if (!bytes)
        return bytes.error();
    std::string text(bytes->begin(), bytes->end());
    if (!is_valid_utf8(text))
        return Error { "Stored " + std::string(label) + " is not valid UTF-8" };
    return text;
}

OptionalSeal columns_of(std::optional<EncryptedValue> sealed)
{
    if (!sealed)
        return {};
    return { std::move(sealed->nonce), std::move(sealed->ciphertext) };
}

// Absent and empty stay distinct: an empty text still gets a 12-byte nonce and a 16-byte
// ciphertext, while no text leaves both columns NULL.
Result<OptionalSeal> seal_optional(const DataKey& key, const std::optional<std::string>& text)
{
    if (!text)
        return OptionalSeal {};
    auto sealed = encrypt_text(key, *text);
    if (!sealed)
        return sealed.error();
    return columns_of(std::move(*sealed));
}
