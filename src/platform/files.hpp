#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The file or folder at `path` by its own name alone (a folder's path may end in a slash): a
// message the user reads shows no path of their file system.
std::string shown_name(const std::filesystem::path& path);

// Replaces the file at `path` with `bytes` (mode 0600) so that a reader, even after a crash, finds
// either the old content or the new one, never a mix. On failure the old file is left as it was;
// the error names the path and the OS error text.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The whole content of the file at `path`; std::nullopt when there is no such file; otherwise an
// error naming the path and the OS error text.
Result<std::optional<std::string>> read_file(const std::filesystem::path& path);

// Whether `directory` can take a write of `bytes` now, for a writer that cannot learn it itself:
// asks the file system for its free room, so the check writes nothing and costs no disk wait. The
// error names the folder and the OS error text.
Result<void> check_room_for(const std::filesystem::path& directory, std::size_t bytes);
