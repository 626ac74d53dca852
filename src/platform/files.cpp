#include "platform/files.hpp"

#include "platform/disk_full.hpp"
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

std::string shown_name(const std::filesystem::path& path)
{
    return (path.filename().empty() ? path.parent_path().filename() : path.filename()).string();
}

namespace {

Error os_error(const char* doing, const std::filesystem::path& path, int error_number)
{
    return Error { with_disk_full_words(is_disk_full(error_number),
        std::string("Could not ") + doing + " " + shown_name(path) + ": " + std::strerror(error_number)) };
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Removes the temporary file unless the rename made it the real one.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path)
        : m_path(std::move(path))
    { }
    ~TemporaryFile()
    {
        if (!m_kept)
            ::unlink(m_path.c_str());
    }
    const std::string& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    std::string m_path;
    bool m_kept = false;
};

}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes)
{
    auto directory = path.parent_path();
    if (directory.empty())
        directory = ".";

    // mkostemp opens with O_CREAT|O_EXCL and mode 0600; the temp file sits in the same directory so
    // that the rename stays on one file system and is atomic.
    // Appended, not `"." + name`: g++ 12 at -O2 takes that for an overlapping copy (-Wrestrict).
    std::string hidden_name = ".";
    hidden_name += path.filename().string();
    hidden_name += ".XXXXXX";
    std::string name_template = (directory / hidden_name).string();
    UniqueFd file(::mkostemp(name_template.data(), O_CLOEXEC));
    if (!file.is_open())
        return os_error("write", path, errno);
    TemporaryFile temporary(name_template);

    if (!write_all(file.get(), bytes) || ::fsync(file.get()) != 0)
        return os_error("write", path, errno);
    if (::close(file.release()) != 0)
        return os_error("write", path, errno);
    if (::rename(temporary.path().c_str(), path.c_str()) != 0)
        return os_error("write", path, errno);
    temporary.keep();

    // The rename is durable only once the directory entry is on disk too.
    UniqueFd directory_fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory_fd.is_open() || ::fsync(directory_fd.get()) != 0)
        return os_error("write", path, errno);
    return {};
}

Result<std::optional<std::string>> read_file(const std::filesystem::path& path)
{
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) {
        if (errno == ENOENT)
            return std::optional<std::string> {};
        return os_error("read", path, errno);
    }
    std::string content;
    char buffer[16384];
    for (;;) {
        auto got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return os_error("read", path, errno);
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return std::optional<std::string> { std::move(content) };
}

Result<void> check_room_for(const std::filesystem::path& directory, std::size_t bytes)
{
    if (::access(directory.c_str(), W_OK) != 0)
        return os_error("write to", directory, errno);
    struct statvfs room { };
    if (::statvfs(directory.c_str(), &room) != 0)
        return os_error("write to", directory, errno);
    // The blocks a file of `bytes` takes, against those this user may still fill.
    const std::uint64_t block = room.f_frsize ? room.f_frsize : room.f_bsize;
    const std::uint64_t blocks_needed = block ? (bytes + block - 1) / block : 0;
    if (blocks_needed > room.f_bavail)
        return os_error("write to", directory, ENOSPC);
    return {};
}
