/*
 * Puts an unpacked update in the place of the installed program directory. The install directory
 * is found first, a staging directory is made beside it, the package is unpacked and checked
 * there, and swap_in then changes the two over by renaming. Working in the same parent directory
 * lets those renames stay on one file system. Trees left behind are removed by a separate pass.
 */
#include "app/updater/install.hpp"

#include "platform/child_process.hpp"
#include "platform/files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace fs = std::filesystem;

namespace {

// These must match the names make_sibling_dir builds: kind "staging" gives ".tallowmere-staging-"
// and six random characters. A new kind needs its prefix here to be cleaned up.
constexpr std::string_view leftover_prefixes[]
    = { ".tallowmere-old-", ".tallowmere-update-", ".tallowmere-staging-" };

std::string read_all(UniqueFd& fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd.get(), buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

Result<void> check_tree(const fs::path& staging)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(staging, error), end; !error && it != end; it.increment(error)) {
        // symlink_status does not follow links, so a link is refused here even when it points to a
        // regular file.
        auto status = it->symlink_status(error);
        if (error)
            break;
        if (!fs::is_regular_file(status) && !fs::is_directory(status))
            return Error { "The update package holds something other than files and folders: "
                + it->path().lexically_relative(staging).string() };
    }
    // An error ends the walk early, so this test must come before the tree counts as fully
    // checked.
    if (error)
        return Error { "Could not read the unpacked update: " + error.message() };
    struct stat binary { };
    if (::lstat((staging / "tallowmere").c_str(), &binary) != 0 || !S_ISREG(binary.st_mode)
        || (binary.st_mode & S_IXUSR) == 0)
        return Error { "The update package has no program in it" };
    struct stat marker { };
    if (::lstat((staging / install_marker).c_str(), &marker) != 0 || !S_ISREG(marker.st_mode))
        return Error { "The update package is not an install of Tallowmere" };
    return {};
}

std::string errno_text()
{
    return std::strerror(errno);
}

} // namespace

Result<fs::path> install_dir_of(const fs::path& binary)
{
    auto dir = binary.parent_path();
    std::error_code error;
    if (binary.empty() || !fs::is_regular_file(dir / install_marker, error))
        return Error { "Updates can only be installed into an installed copy of Tallowmere" };
    // Renaming a directory changes its parent: updating /opt/tallowmere needs write access to
    // /opt.
    if (::access(dir.parent_path().c_str(), W_OK) != 0)
        return Error { "Cannot install the update: " + shown_name(dir.parent_path()) + " is not writable" };
    return dir;
}

Result<fs::path> make_sibling_dir(const fs::path& install_dir, const char* kind)
{
    auto pattern = (install_dir.parent_path() / (std::string(".tallowmere-") + kind + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the X's, so `pattern` holds the real path afterwards.
    if (!::mkdtemp(pattern.data()))
        return Error { "Cannot install the update: " + errno_text() };
    return fs::path(pattern);
}

Result<void> unpack_package(const fs::path& package, const fs::path& staging)
{
    // --no-same-owner gives the files to the user running tar, even root, instead of the owners
    // recorded in the archive.
    ChildSpec tar {
        .program = "tar",
        .arguments = { "--extract", "--gzip", "--file=" + package.string(), "--directory=" + staging.string(),
            "--no-same-owner" },
        .stdin_to = ChildStream::Null,
        .stdout_to = ChildStream::Null,
        .stderr_to = ChildStream::Pipe,
    };
    auto child = ChildProcess::spawn(tar);
    if (!child)
        return child.error();
    // stderr is drained before the wait; a tar with more messages than the pipe holds would
    // otherwise block while we wait for it.
    auto messages = read_all(child->stderr_pipe());
    auto status = child->wait_for_exit();
    if (!status)
        return status.error();
    if (*status != 0)
        return Error { "Could not unpack the update: " + trimmed(messages) };
    return check_tree(staging);
}

// Replacements must return 0 on success and set errno on failure, as these do, because swap_in
// picks its next step by errno.
DirectoryRenames system_renames()
{
    return {
        .exchange
        = [](const char* a, const char* b) { return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); },
        .rename = [](const char* from, const char* to) { return ::rename(from, to); },
    };
}

Result<void> swap_in(const fs::path& staging, const fs::path& install_dir, const fs::path& old_dir,
    const DirectoryRenames& renames)
{
    // The new tree takes the install directory's permissions, not mkdtemp's 0700.
    struct stat install { };
    // The mask drops the file type and keeps the permission bits: 040755 becomes 0755.
    if (::stat(install_dir.c_str(), &install) != 0 || ::chmod(staging.c_str(), install.st_mode & 07777) != 0)
        return Error { "Cannot install the update: " + errno_text() };

    // The exchange is atomic, so at no moment is the install path missing.
    if (renames.exchange(staging.c_str(), install_dir.c_str()) == 0) {
        // The old tree now sits under the staging name; a failure to rename it only leaves it there.
        renames.rename(staging.c_str(), old_dir.c_str());
        return {};
    }
    // EINVAL and ENOSYS mean the file system or kernel cannot exchange, and two plain renames take
    // over. Other errors end here with both trees where they were.
    if (errno != EINVAL && errno != ENOSYS)
        return Error { "Cannot install the update: " + errno_text() };

    if (renames.rename(install_dir.c_str(), old_dir.c_str()) != 0)
        return Error { "Cannot install the update: " + errno_text() };
    // Between the two renames there is no install directory, so if this one fails the old tree is
    // moved back.
    if (renames.rename(staging.c_str(), install_dir.c_str()) != 0) {
        // Saved now, because the rename that puts the old tree back may overwrite errno.
        auto why = errno_text();
        if (renames.rename(old_dir.c_str(), install_dir.c_str()) != 0)
            return Error { "Installing the update failed and the old version could not be put back ("
                + shown_name(old_dir) + "): " + why };
        return Error { "Cannot install the update: " + why };
    }
    return {};
}

void remove_update_leftovers(const fs::path& install_dir)
{
    std::error_code error;
    // Without the marker this is not an installed copy, and nothing beside it is deleted.
    if (!fs::is_regular_file(install_dir / install_marker, error))
        return;
    // If the parent cannot be opened, the error overload yields an end iterator and the loop does
    // nothing.
    for (const auto& entry : fs::directory_iterator(install_dir.parent_path(), error)) {
        auto name = entry.path().filename().string();
        for (auto prefix : leftover_prefixes) {
            if (name.starts_with(prefix)) {
                std::error_code ignored;
                // A tree that cannot be removed is skipped, and the others are still tried.
                fs::remove_all(entry.path(), ignored);
            }
        }
    }
}
