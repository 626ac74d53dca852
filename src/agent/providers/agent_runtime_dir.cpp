/*
 * Makes the folder that providers' child processes run in, trying to create it first and checking
 * what is there afterwards.
 */
#include "agent/providers/agent_runtime_dir.hpp"

#include "platform/app_paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

Result<std::filesystem::path> agent_runtime_dir(const AppPaths& paths)
{
    auto data_dir = paths.ensure_data_dir();
    if (!data_dir)
        return Error { "Could not resolve Tallowmere app data dir: " + data_dir.error().message };
    auto folder = *data_dir / "agent-runtime";
    // An existing entry of any kind gives EEXIST, so the directory check below still has to rule
    // out a plain file.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Error { "Could not create agent runtime dir: " + std::string(std::strerror(errno)) };
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return Error { "Could not create agent runtime dir: "
            + (error ? error.message() : std::string(std::strerror(ENOTDIR))) };
    return folder;
}
