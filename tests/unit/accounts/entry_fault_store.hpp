#pragma once

#include "tests/support/memory_credential_store.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <string>

// A memory store whose single entries can be made to fail (a keyring that refuses one item),
// and that can run hooks inside reads to widen race windows.
class EntryFaultStore final : public CredentialStore {
public:
    enum class Operation { Read, Write, Remove };

    Result<std::optional<std::string>> read(std::string_view entry) override
    {
        if (auto failure = failure_for(Operation::Read, entry))
            return *failure;
        if (on_read)
            on_read(entry);
        auto text = memory.read(entry);
        if (after_read)
            after_read(entry);
        return text;
    }
    Result<void> write(std::string_view entry, std::string_view secret) override
    {
        if (auto failure = failure_for(Operation::Write, entry))
            return *failure;
        return memory.write(entry, secret);
    }
    Result<Removal> remove(std::string_view entry) override
    {
        if (auto failure = failure_for(Operation::Remove, entry))
            return *failure;
        return memory.remove(entry);
    }

    void fail(Operation operation, std::string entry, std::string message)
    {
        std::lock_guard lock(m_mutex);
        m_failures[{ operation, std::move(entry) }] = std::move(message);
    }
    void heal()
    {
        std::lock_guard lock(m_mutex);
        m_failures.clear();
    }

    MemoryCredentialStore memory;
    // Set before use, not while others call: `on_read` runs before a read looks, `after_read` once
    // it has what it answers.
    std::function<void(std::string_view)> on_read;
    std::function<void(std::string_view)> after_read;

private:
    std::optional<Error> failure_for(Operation operation, std::string_view entry)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_failures.find({ operation, std::string(entry) });
        if (found == m_failures.end())
            return std::nullopt;
        return Error { found->second };
    }

    std::mutex m_mutex;
    std::map<std::pair<Operation, std::string>, std::string> m_failures;
};
