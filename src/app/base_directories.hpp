#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <filesystem>

struct AppPaths;

// The folders the page may ask for with "plugin:path|resolve_directory" {directory: <code>}.
// The codes are the page's BaseDirectory numbers: 1 Audio, 2 Cache, 3 Config, 4 Data, 5 LocalData,
// 6 Document, 7 Download, 8 Picture, 9 Public, 10 Video, 11 Resource, 12 Temp, 13 AppConfig,
// 14 AppData, 15 AppLocalData, 16 AppCache, 17 AppLog, 18 Desktop, 19 Executable, 20 Font, 21 Home,
// 22 Runtime, 23 Template. A folder the desktop does not define: "unknown path".
Result<std::filesystem::path> resolve_base_directory(std::uint64_t code, const AppPaths& paths);

// The user's download folder: the XDG "DOWNLOAD" folder, else ~/Downloads.
std::filesystem::path user_download_dir();
