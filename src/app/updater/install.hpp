#pragma once

#include "base/result.hpp"

#include <filesystem>
#include <functional>

// Installing a verified package: unpack it beside the install directory, check the tree, and swap
// it in by rename, keeping the old tree beside it until the next start removes it. Every temporary
// name starts with ".tallowmere-" and lives in the install directory's parent, on its file system.

// The file an install directory must hold; without it nothing is swapped (a developer's build/).
inline constexpr char install_marker[] = ".tallowmere-install";

// The directory of the running binary, once it is known to be an install: it holds the marker and
// its parent is writable. Otherwise an error that says why no update can be installed.
Result<std::filesystem::path> install_dir_of(const std::filesystem::path& binary);

// A fresh 0700 directory "<parent>/.tallowmere-<kind>-<random>".
Result<std::filesystem::path> make_sibling_dir(const std::filesystem::path& install_dir, const char* kind);

// Runs GNU tar on `package` into the empty `staging` directory and checks what came out: only
// regular files and directories (no links, devices or pipes), an executable `tallowmere` and the
// marker at the top.
Result<void> unpack_package(const std::filesystem::path& package, const std::filesystem::path& staging);

// The two renames a swap may use; tests replace them to fail on purpose.
struct DirectoryRenames {
    std::function<int(const char* a, const char* b)> exchange = nullptr; // renameat2 RENAME_EXCHANGE
    std::function<int(const char* from, const char* to)> rename = nullptr;
};
DirectoryRenames system_renames();

// Puts `staging` in place of `install_dir` and moves the old tree to `old_dir` (a name not in use).
// Atomic where the file system can exchange two directories; else two renames, the first undone
// when the second fails. On failure the install directory is as it was.
Result<void> swap_in(const std::filesystem::path& staging, const std::filesystem::path& install_dir,
    const std::filesystem::path& old_dir, const DirectoryRenames& renames);

// Removes what an earlier update left beside an install: old trees, downloads and staging dirs.
void remove_update_leftovers(const std::filesystem::path& install_dir);
