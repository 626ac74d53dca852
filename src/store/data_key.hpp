#pragma once

#include "base/locked.hpp"
#include "base/result.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CredentialStore;

// The credential-store entry that holds the data key as 44 characters of standard base64.
inline constexpr std::string_view data_key_entry = "agent_config_db_key_v1";

// The 32-byte AES-256 key of every sealed value; its bytes are wiped when it is dropped, and it has
// no way to be printed.
class DataKey {
public:
    using Bytes = std::array<std::uint8_t, 32>;

    explicit DataKey(const Bytes& bytes)
        : m_bytes(bytes)
    { }
    DataKey(const DataKey&) = default;
    DataKey& operator=(const DataKey&) = default;
    ~DataKey();

    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// The slot that holds the data key once it is loaded. Shared by every thread; the lock is held
// through the whole first load (credential-store calls included), so one process makes one key.
class DataKeySlot {
public:
    // The cached key, or the one in `store`, or a new one stored there when the entry is missing.
    // A locked or failing store is an error and never a reason to make a key; after storing a new
    // key the entry is read back and what it holds is cached, so two instances agree on one key.
    Result<DataKey> load(CredentialStore& store);

private:
    Result<DataKey> load_locked(CredentialStore& store, std::optional<DataKey>& cached);
    Result<DataKey> read_stored(CredentialStore& store);

    Locked<std::optional<DataKey>> m_key;
};

// The process-wide data key (one slot for the whole process, filled by the first successful load).
Result<DataKey> load_data_key(CredentialStore& store);

// What scopes an account's rows: `text` is the account key (64 lowercase hex digits, SHA-256 of the
// data key followed by the account id), `data_key` seals and opens the account's values.
struct AccountKey {
    std::string text;
    DataKey data_key;
};

// The account key of `account_id` (exactly as given: no trimming, no case change) under `data_key`.
AccountKey account_key_from(const DataKey& data_key, std::string_view account_id);

// load_data_key, then account_key_from; the data key's failure text otherwise.
Result<AccountKey> derive_account_key(CredentialStore& store, std::string_view account_id);
