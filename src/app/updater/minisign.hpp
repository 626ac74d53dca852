#pragma once

#include "base/result.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Ed25519 signatures in minisign's format. Only the pre-hashed form ("ED": the signature covers
// the file's BLAKE2b-512) is accepted, so a package can be hashed while it streams in.

using Blake2bDigest = std::array<std::uint8_t, 64>;

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> key {};
};

struct MinisignSignature {
    std::array<std::uint8_t, 2> algorithm {}; // "ED" or the legacy "Ed"
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment; // after "trusted comment: ", without the line feed
    std::array<std::uint8_t, 64> global_signature {};
};

// `file_base64` is the base64 of a whole public-key file: a comment line and the key line.
Result<MinisignKey> parse_minisign_public_key(std::string_view file_base64);

// The text of a .minisig file: untrusted comment, signature, trusted comment, global signature.
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Checks, in this order: the pre-hashed algorithm, the key id, the signature of the file's digest
// and the global signature over the signature and the trusted comment.
Result<void> verify_minisign(
    const MinisignKey& key, const MinisignSignature& signature, const Blake2bDigest& digest);

// BLAKE2b-512 over bytes given piece by piece.
class Blake2b {
public:
    Blake2b();
    void update(std::string_view bytes);
    Blake2bDigest finish();

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> m_context;
};
