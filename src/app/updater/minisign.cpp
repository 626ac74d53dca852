/*
 * Parses minisign keys and signatures, verifies them with OpenSSL's Ed25519 and hashes package
 * bytes with BLAKE2b-512. A caller feeds the package to Blake2b piece by piece, then gives the
 * digest to verify_minisign with the parsed key and signature. The signature parser checks only
 * layout and lengths; algorithm and key id are judged in verify_minisign. Decoded lengths have to
 * be checked before the fixed-offset copies, which do no bounds checks of their own.
 */
#include "app/updater/minisign.hpp"

#include "base/base64.hpp"
#include "base/owned.hpp"

#include <cstring>
#include <vector>

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The next line of `text` without its line feed; the last line may lack one.
bool next_line(std::string_view& text, std::string_view& line)
{
    if (text.empty())
        return false;
    auto end = text.find('\n');
    line = text.substr(0, end);
    // Without a line feed, substr(0, npos) has taken the whole rest, so `text` becomes empty.
    // "A\nB\n" gives two lines and no empty third, which lets the parsers demand an empty `text`
    // after their last line.
    text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
    return true;
}

Result<std::vector<std::uint8_t>> decode_exact(std::string_view text, std::size_t size, const char* what)
{
    auto bytes = base64_decode(text);
    if (!bytes || bytes->size() != size)
        return Error { std::string("The update signature's ") + what + " is malformed" };
    return bytes;
}

// N comes from the destination, so the caller must know that N bytes can be read at `from`.
template <std::size_t N> void copy_into(std::array<std::uint8_t, N>& out, const std::uint8_t* from)
{
    std::memcpy(out.data(), from, N);
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* signature,
    const std::uint8_t* message, std::size_t size)
{
    Owned<EVP_PKEY, EVP_PKEY_free> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    Owned<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so OpenSSL wants no digest named here and the whole message in
    // one EVP_DigestVerify call. Results other than 1, negative errors included, count as not
    // verified.
    if (!pkey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), signature, 64, message, size) == 1;
}

} // namespace

Result<MinisignKey> parse_minisign_public_key(std::string_view file_base64)
{
    const Error malformed { "The configured update public key is malformed" };
    auto file = base64_decode(file_base64);
    if (!file)
        return malformed;
    std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    std::string_view comment, key_line;
    if (!next_line(text, comment) || !comment.starts_with(untrusted_prefix) || !next_line(text, key_line)
        || !text.empty())
        return malformed;
    auto bytes = base64_decode(key_line);
    // 2 algorithm bytes, 8 of key id and 32 of key make 42. A key file says "Ed" even though the
    // signatures accepted below must say "ED".
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return malformed;
    MinisignKey key;
    copy_into(key.key_id, bytes->data() + 2);
    copy_into(key.key, bytes->data() + 10);
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text)
{
    const Error malformed { "The update signature is malformed" };
    std::string_view text = file_text;
    std::string_view comment, signature_line, trusted, global_line;
    // Each next_line consumes a line, so the order of these tests is the order of the file. The
    // last test refuses anything after the fourth line.
    if (!next_line(text, comment) || !comment.starts_with(untrusted_prefix)
        || !next_line(text, signature_line) || !next_line(text, trusted)
        || !trusted.starts_with(trusted_prefix) || !next_line(text, global_line) || !text.empty())
        return malformed;
    // 2 algorithm bytes, 8 of key id and 64 of signature make 74, hence the offsets 0, 2 and 10
    // below.
    auto signature_bytes = decode_exact(signature_line, 74, "signature line");
    if (!signature_bytes)
        return signature_bytes.error();
    auto global_bytes = decode_exact(global_line, 64, "global signature");
    if (!global_bytes)
        return global_bytes.error();
    MinisignSignature signature;
    copy_into(signature.algorithm, signature_bytes->data());
    copy_into(signature.key_id, signature_bytes->data() + 2);
    copy_into(signature.signature, signature_bytes->data() + 10);
    signature.trusted_comment = std::string(trusted.substr(trusted_prefix.size()));
    copy_into(signature.global_signature, global_bytes->data());
    return signature;
}

Result<void> verify_minisign(
    const MinisignKey& key, const MinisignSignature& signature, const Blake2bDigest& digest)
{
    if (signature.algorithm[0] != 'E' || signature.algorithm[1] != 'D')
        return Error { "The update is signed in the legacy form, which is not accepted" };
    if (signature.key_id != key.key_id)
        return Error { "The update is signed with a different key" };
    if (!ed25519_verify(key.key, signature.signature.data(), digest.data(), digest.size()))
        return Error { "The update's signature does not match the package" };
    // The global signature covers the 64 raw signature bytes followed by the comment text without
    // its prefix. Until it holds, trusted_comment is just unverified text.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!ed25519_verify(key.key, signature.global_signature.data(), global.data(), global.size()))
        return Error { "The update signature's trusted comment does not match its signature" };
    return {};
}

Blake2b::Blake2b()
    : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free)
{
    EVP_DigestInit_ex(m_context.get(), EVP_blake2b512(), nullptr);
}

void Blake2b::update(std::string_view bytes)
{
    EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size());
}

Blake2bDigest Blake2b::finish()
{
    Blake2bDigest digest {};
    unsigned size = 0;
    // Finalising ends the context: no update or second finish may follow, as only the constructor
    // initialises it.
    EVP_DigestFinal_ex(m_context.get(), digest.data(), &size);
    return digest;
}
