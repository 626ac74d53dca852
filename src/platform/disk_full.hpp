#pragma once

#include <string>
#include <string_view>

// The words every save failure for want of room starts with, wherever the write happened (a file,
// the agent store, the page's storage): the user can act on them, unlike the OS's own text.
inline constexpr std::string_view disk_full_text = "Couldn't save: the disk is full";

// ENOSPC, or EDQUOT (the user's quota is used up): the disk has no room for this user's write.
bool is_disk_full(int error_number);

// `detail` under the plain words when `disk_full` holds, else `detail` as it is: nothing of the
// technical text is lost.
std::string with_disk_full_words(bool disk_full, std::string detail);
