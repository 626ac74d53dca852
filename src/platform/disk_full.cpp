/*
 * Turns errno values for lack of room into plain words, with the technical detail in brackets.
 */
#include "platform/disk_full.hpp"

#include <cerrno>

bool is_disk_full(int error_number)
{
    return error_number == ENOSPC || error_number == EDQUOT;
}

std::string with_disk_full_words(bool disk_full, std::string detail)
{
    if (!disk_full)
        return detail;
    return std::string(disk_full_text) + " (" + detail + ")";
}
