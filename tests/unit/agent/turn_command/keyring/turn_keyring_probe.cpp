// Runs the scripted search turn against the real Secret Service for the locked-keyring test:
//   turn_keyring_probe seed <google origin> <refresh token>   stores the account's expiring tokens
//   turn_keyring_probe turn <google origin> <gmail origin>    runs the turn, prints what it showed
// The agent's data key is held in memory, so the turn itself starts while the keyring is locked
// and only the Gmail tool's token read meets the lock. Never prints a token.
#include "keyring_turn.hpp"
#include "platform/linux/libsecret_credential_store.hpp"
#include "store/data_key.hpp"
#include "tests/support/memory_credential_store.hpp"

#include <iostream>

namespace {

// The data key from memory, every other entry from the keyring.
class KeyringWithDataKeyApart final : public CredentialStore {
public:
    Result<std::optional<std::string>> read(std::string_view entry) override { return store_of(entry).read(entry); }
    Result<void> write(std::string_view entry, std::string_view secret) override
    {
        return store_of(entry).write(entry, secret);
    }
    Result<Removal> remove(std::string_view entry) override { return store_of(entry).remove(entry); }

private:
    CredentialStore& store_of(std::string_view entry)
    {
        if (entry == data_key_entry)
            return m_memory;
        return m_keyring;
    }
    MemoryCredentialStore m_memory;
    LibsecretCredentialStore m_keyring;
};

}

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    std::string command = argv[1];
    KeyringWithDataKeyApart store;
    if (command == "seed") {
        KeyringTurnApp app(store, argv[2], "http://127.0.0.1:9");
        auto seeded = app.seed_expiring_tokens(argv[3]);
        std::cout << (seeded ? "seeded" : "seed failed: " + seeded.error().message) << '\n';
        return seeded ? 0 : 1;
    }
    if (command == "turn") {
        KeyringTurnApp app(store, argv[2], argv[3]);
        auto seen = app.run_search_turn();
        if (!seen) {
            std::cout << "turn rejected: " << seen.error().message << '\n';
            return 1;
        }
        std::cout << "tool: " << (seen->tool_succeeded ? "succeeded" : "failed") << ": " << seen->tool_output
                  << '\n'
                  << "answer: " << seen->answer << '\n';
        return 0;
    }
    return 2;
}
