#pragma once

#include "base/result.hpp"
#include "platform/unique_fd.hpp"

#include <filesystem>
#include <optional>

// An advisory lock (flock) on a lock file, held until the object goes. It excludes every other
// holder of the same file: other processes, and other threads of this one (each lock opens the
// file afresh). The lock file is created (mode 0600) when missing and never removed.
class FileLock {
public:
    explicit FileLock(UniqueFd fd)
        : m_fd(std::move(fd))
    { }

private:
    UniqueFd m_fd;
};

// Waits until the lock is ours. The error names the path and the OS error text.
Result<FileLock> lock_file(const std::filesystem::path& path);

// The lock when no one else holds it, std::nullopt when someone does; an error as above.
Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path);
