/*
 * Turns the page's numeric folder codes into paths, taking them from GLib's XDG lookups, the home
 * folder or the application's own AppPaths. The folders a desktop may leave undefined go through
 * special_dir(), which reports the gap as an error, while the download folder has a fallback and
 * so yields a path in any case. Paths are only computed here: nothing is created or checked for
 * existence.
 */
#include "app/base_directories.hpp"

#include "platform/app_paths.hpp"

#include <glib.h>

namespace {

constexpr const char* application_folder = "com.brambleworks.inbox";

Result<std::filesystem::path> special_dir(GUserDirectory which)
{
    // GLib owns this string and returns null for a folder that is not configured; the path below
    // takes its own copy.
    const char* folder = g_get_user_special_dir(which);
    if (!folder)
        return Error { "unknown path" };
    return std::filesystem::path(folder);
}

} // namespace

std::filesystem::path user_download_dir()
{
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        return folder;
    // Without xdg-user-dirs the desktop names no download folder; browsers fall back to this one.
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

Result<std::filesystem::path> resolve_base_directory(std::uint64_t code, const AppPaths& paths)
{
    using std::filesystem::path;
    switch (code) {
    case 1:
        return special_dir(G_USER_DIRECTORY_MUSIC);
    case 2:
        return path(g_get_user_cache_dir());
    case 3:
        return path(g_get_user_config_dir());
    // XDG has one data folder per user, without a separate local one, so both codes give the same
    // path; 14 and 15 share theirs likewise.
    case 4:
    case 5:
        return path(g_get_user_data_dir());
    case 6:
        return special_dir(G_USER_DIRECTORY_DOCUMENTS);
    case 7:
        return user_download_dir();
    case 8:
        return special_dir(G_USER_DIRECTORY_PICTURES);
    case 9:
        return special_dir(G_USER_DIRECTORY_PUBLIC_SHARE);
    case 10:
        return special_dir(G_USER_DIRECTORY_VIDEOS);
    case 11:
        return paths.resource_dir;
    case 12:
        return path(g_get_tmp_dir());
    case 13:
        // The application's folder is appended here for config and cache, while its data and log
        // folders derive from AppPaths.
        return path(g_get_user_config_dir()) / application_folder;
    case 14:
    case 15:
        return paths.data_dir;
    case 16:
        return path(g_get_user_cache_dir()) / application_folder;
    case 17:
        return paths.data_dir / "logs";
    case 18:
        return special_dir(G_USER_DIRECTORY_DESKTOP);
    case 19:
        return path(g_get_home_dir()) / ".local" / "bin";
    case 20:
        return path(g_get_user_data_dir()) / "fonts";
    case 21:
        return path(g_get_home_dir());
    case 22:
        // Without XDG_RUNTIME_DIR, GLib answers with the user's cache folder, so this code has no
        // error case.
        return path(g_get_user_runtime_dir());
    case 23:
        return special_dir(G_USER_DIRECTORY_TEMPLATES);
    // Zero and codes above 23 get the same error text as a folder the desktop leaves undefined.
    default:
        return Error { "unknown path" };
    }
}
