#pragma once

#include "platform/credential_store.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// An in-memory credential store for tests: safe from any thread. It can be told to fail reads,
// writes or removals with a given message, to stand in for a locked or broken keyring.
class MemoryCredentialStore final : public CredentialStore {
public:
    enum class Operation { Read, Write, Remove };

    Result<std::optional<std::string>> read(std::string_view entry) override;
    Result<void> write(std::string_view entry, std::string_view secret) override;
    Result<Removal> remove(std::string_view entry) override;

    // Every later call of `operation` fails with `message` (for example "The credential store is
    // locked") and changes nothing, until heal().
    void fail(Operation operation, std::string message);
    // fail() for all three operations.
    void fail_everything(std::string message);
    void heal();

    // What the store holds, for assertions: never fails and ignores fail().
    std::optional<std::string> peek(std::string_view entry) const;
    std::map<std::string, std::string, std::less<>> entries() const;

private:
    std::optional<Error> failure_for(Operation operation) const;

    mutable std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_entries;
    std::map<Operation, std::string> m_failures;
};
