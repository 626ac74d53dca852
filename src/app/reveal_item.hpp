#pragma once

#include "base/result.hpp"

#include <filesystem>
#include <string_view>

class LinkOpener;

// The real path of `item` when it lies inside `folder` (after resolving links on both), else the
// refusal. Only saved downloads may be shown: anything else would let the page probe the disk.
Result<std::filesystem::path> item_inside_folder(std::string_view item, const std::filesystem::path& folder);

// Shows `item` selected in the file manager (org.freedesktop.FileManager1.ShowItems on the session
// bus); without one, opens its folder with `opener`. Blocks on D-Bus: never call it on the GTK thread.
Result<void> reveal_item_in_file_manager(const std::filesystem::path& item, LinkOpener& opener);
