/*
 * Keeps the entries in one map and the failures to play in another, with one mutex over both.
 * read(), write() and remove() take the lock and ask failure_for() before they touch an entry, so
 * a failing call leaves the entries as they were. peek() and entries() don't ask, which lets a
 * test look at the contents while failures are set.
 */
#include "tests/support/memory_credential_store.hpp"

// Takes no lock: its callers already hold m_mutex, which must not be locked twice by one thread.
std::optional<Error> MemoryCredentialStore::failure_for(Operation operation) const
{
    auto failure = m_failures.find(operation);
    if (failure == m_failures.end())
        return std::nullopt;
    return Error { failure->second };
}

Result<std::optional<std::string>> MemoryCredentialStore::read(std::string_view entry)
{
    std::lock_guard lock(m_mutex);
    if (auto failure = failure_for(Operation::Read))
        return *failure;
    auto found = m_entries.find(entry);
    // A missing entry is a successful read of nothing, so callers can tell it from a failure.
    if (found == m_entries.end())
        return std::optional<std::string> {};
    return std::optional<std::string> { found->second };
}

Result<void> MemoryCredentialStore::write(std::string_view entry, std::string_view secret)
{
    std::lock_guard lock(m_mutex);
    if (auto failure = failure_for(Operation::Write))
        return *failure;
    m_entries.insert_or_assign(std::string(entry), std::string(secret));
    return {};
}

Result<CredentialStore::Removal> MemoryCredentialStore::remove(std::string_view entry)
{
    std::lock_guard lock(m_mutex);
    if (auto failure = failure_for(Operation::Remove))
        return *failure;
    auto found = m_entries.find(entry);
    if (found == m_entries.end())
        return Removal::Missing;
    m_entries.erase(found);
    return Removal::Removed;
}

void MemoryCredentialStore::fail(Operation operation, std::string message)
{
    std::lock_guard lock(m_mutex);
    m_failures.insert_or_assign(operation, std::move(message));
}

void MemoryCredentialStore::fail_everything(std::string message)
{
    std::lock_guard lock(m_mutex);
    // The message is copied, not moved, because all three operations need it.
    for (auto operation : { Operation::Read, Operation::Write, Operation::Remove })
        m_failures.insert_or_assign(operation, message);
}

void MemoryCredentialStore::heal()
{
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

std::optional<std::string> MemoryCredentialStore::peek(std::string_view entry) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(entry);
    if (found == m_entries.end())
        return std::nullopt;
    return found->second;
}

std::map<std::string, std::string, std::less<>> MemoryCredentialStore::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}
