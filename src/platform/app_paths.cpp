/*
 * Works out the data and resource folders from the environment and /proc, creating nothing on disk
 * until ensure_data_dir() is called. resolve_app_paths() fails as a whole when either folder is
 * unknown, so a returned AppPaths has both set. Run ensure_data_dir() before writing to the data
 * folder; repeating it is harmless.
 */
#include "platform/app_paths.hpp"

#include "platform/disk_full.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace {

constexpr const char* application_folder = "com.brambleworks.inbox";

// The XDG rules: an unset, empty or relative $XDG_DATA_HOME is ignored in favour of the default.
Result<std::filesystem::path> data_home()
{
    auto xdg = environment_value("XDG_DATA_HOME");
    if (xdg && xdg->starts_with('/'))
        return std::filesystem::path(*xdg);
    auto home = environment_value("HOME");
    if (home && home->starts_with('/'))
        return std::filesystem::path(*home) / ".local" / "share";
    return Error { "Could not find the data directory: neither XDG_DATA_HOME nor HOME is set" };
}

Result<std::filesystem::path> folder_of_running_binary()
{
    std::error_code error;
    // Follows the /proc link to the real file, so a start through a symlink still yields the
    // binary's own folder.
    auto binary = std::filesystem::canonical("/proc/self/exe", error);
    if (error)
        return Error { "Could not find the program's own folder: " + error.message() };
    return binary.parent_path();
}

}

Result<AppPaths> resolve_app_paths()
{
    auto home = data_home();
    if (!home)
        return home.error();
    auto resources = folder_of_running_binary();
    if (!resources)
        return resources.error();
    return AppPaths { *home / application_folder, std::move(*resources) };
}

Result<std::filesystem::path> AppPaths::ensure_data_dir() const
{
    // The parents are ordinary shared folders (~/.local/share); only our own folder is private.
    std::error_code error;
    std::filesystem::create_directories(data_dir.parent_path(), error);
    if (error)
        return Error { "Could not create the data directory " + shown_name(data_dir) + ": "
            + error.message() };
    // The mode is set at creation, leaving no moment with wider access; a folder that already
    // exists keeps its mode.
    if (::mkdir(data_dir.c_str(), 0700) != 0 && errno != EEXIST) {
        // Saved first, since building the message may change errno.
        const int failed = errno;
        return Error { with_disk_full_words(is_disk_full(failed),
            "Could not create the data directory " + shown_name(data_dir) + ": " + std::strerror(failed)) };
    }
    // EEXIST also comes back for a plain file of this name; that case ends here as ENOTDIR.
    if (!std::filesystem::is_directory(data_dir, error))
        return Error { "Could not create the data directory " + shown_name(data_dir) + ": "
            + (error ? error.message() : std::string(std::strerror(ENOTDIR))) };
    return data_dir;
}
