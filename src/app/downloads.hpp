#pragma once

#include "base/result.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

// Where a download of the page is saved. The name comes from the mail, so it is cleaned before it
// names anything on disk, and a file already there is never replaced.

// A file name safe to create in the download folder: the last component after "/" or "\",
// ill-formed UTF-8 replaced by U+FFFD, control and bidi control characters and the line and
// paragraph separators removed, dots and blanks stripped at both ends ("attachment" when nothing is
// left), cut at a code point to leave room for a " (NNN)" suffix within 255 bytes, the extension
// kept.
std::string clean_download_name(std::string_view suggested);

// `name` inside `folder`, else "stem (1).ext" up to "(999)": the first one that nothing on disk
// holds (a dangling symlink counts) and that is not in `in_flight` (paths of unfinished downloads).
Result<std::filesystem::path> unique_destination(const std::filesystem::path& folder, const std::string& name,
    const std::set<std::filesystem::path>& in_flight);
