/*
 * Takes an exclusive flock on a lock file, either waiting for it or giving up at once. Both ways
 * open the file anew through open_lock_file, and on success that descriptor moves into the
 * returned FileLock.
 */
#include "platform/file_lock.hpp"

#include "platform/disk_full.hpp"
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// By the file's own name: a message the user reads shows no path of their file system.
Error lock_error(const std::filesystem::path& path, int error)
{
    return Error { with_disk_full_words(
        is_disk_full(error), "Could not lock " + shown_name(path) + ": " + std::strerror(error)) };
}

Result<UniqueFd> open_lock_file(const std::filesystem::path& path)
{
    // The flock belongs to the open file, not to the process, so without O_CLOEXEC a started
    // program would inherit the descriptor and could keep the lock held after we end.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.is_open())
        return lock_error(path, errno);
    return fd;
}

} // namespace

Result<FileLock> lock_file(const std::filesystem::path& path)
{
    auto fd = open_lock_file(path);
    if (!fd)
        return fd.error();
    // A signal can break off the wait; EINTR just asks again.
    while (::flock(fd->get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return lock_error(path, errno);
    }
    return FileLock(std::move(*fd));
}

Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path)
{
    auto fd = open_lock_file(path);
    if (!fd)
        return fd.error();
    while (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
        // Held by someone else is a normal answer, an empty optional, and not an Error.
        if (errno == EWOULDBLOCK)
            return std::optional<FileLock> {};
        if (errno != EINTR)
            return lock_error(path, errno);
    }
    return std::optional<FileLock>(FileLock(std::move(*fd)));
}
