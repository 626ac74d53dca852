#include "store/data_key.hpp"

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "base/owned.hpp"
#include "base/random_bytes.hpp"
#include "platform/credential_store.hpp"
#include "platform/secret.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace {

// Decodes the entry's text; the decoded bytes are wiped whatever the outcome, a wrong length included.
Result<DataKey> decode_stored_key(const Secret& text)
{
    auto bytes = base64_decode(text.view());
    if (!bytes)
        return bytes.error();
    DataKey::Bytes key {};
    bool fits = bytes->size() == key.size();
    if (fits)
        std::memcpy(key.data(), bytes->data(), key.size());
    OPENSSL_cleanse(bytes->data(), bytes->size());
    if (!fits)
        return Error { "Invalid stored local agent data key" };
    DataKey data_key { key };
    OPENSSL_cleanse(key.data(), key.size());
    return data_key;
}

}

DataKey::~DataKey()
{
    OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
}

Result<DataKey> DataKeySlot::read_stored(CredentialStore& store)
{
    auto stored = store.read(data_key_entry);
    if (!stored)
        return stored.error();
    if (!stored->has_value())
        return Error { "The local agent data key was stored but cannot be read back" };
    return decode_stored_key(Secret(std::move(**stored)));
}

Result<DataKey> DataKeySlot::load(CredentialStore& store)
{
    // A std::mutex is never left poisoned by a thread that failed while holding it, so the
    // "Local agent data key cache is unavailable." case of other platforms cannot arise here.
    return m_key.with([&](std::optional<DataKey>& cached) { return load_locked(store, cached); });
}

Result<DataKey> DataKeySlot::load_locked(CredentialStore& store, std::optional<DataKey>& cached)
{
    if (cached)
        return *cached;

    // The store reads a locked keyring as an error, not as a missing entry, so "missing" below
    // really means that no key was ever stored.
    auto stored = store.read(data_key_entry);
    if (!stored)
        return stored.error();
    if (stored->has_value()) {
        auto key = decode_stored_key(Secret(std::move(**stored)));
        if (!key)
            return key.error();
        cached = *key;
        return *cached;
    }

    DataKey::Bytes fresh {};
    if (auto filled = fill_random(fresh); !filled)
        return filled.error();
    Secret encoded(base64_encode(fresh));
    OPENSSL_cleanse(fresh.data(), fresh.size());
    auto written = store.write(data_key_entry, encoded.view());
    if (!written)
        return written.error();

    // Another instance may have stored its own key at the same moment; the store keeps the last
    // write, so cache what it holds now rather than what we wrote, or one side's rows are orphaned.
    auto key = read_stored(store);
    if (!key)
        return key.error();
    cached = *key;
    return *cached;
}

Result<DataKey> load_data_key(CredentialStore& store)
{
    static DataKeySlot slot;
    return slot.load(store);
}

AccountKey account_key_from(const DataKey& data_key, std::string_view account_id)
{
    std::array<std::uint8_t, 32> digest {};
    Owned<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    EVP_DigestUpdate(context.get(), data_key.bytes().data(), data_key.bytes().size());
    EVP_DigestUpdate(context.get(), account_id.data(), account_id.size());
    EVP_DigestFinal_ex(context.get(), digest.data(), nullptr);

    AccountKey key { {}, data_key };
    hex_encode(digest, key.text);
    return key;
}

Result<AccountKey> derive_account_key(CredentialStore& store, std::string_view account_id)
{
    auto data_key = load_data_key(store);
    if (!data_key)
        return data_key.error();
    return account_key_from(*data_key, account_id);
}
