/*
 * Checks an id by its length, then byte by byte against ASCII ranges, so the locale plays no part.
 */
#include "mail/gmail/thread_id.hpp"

bool is_valid_thread_id(std::string_view thread_id)
{
    if (thread_id.empty() || thread_id.size() > 128)
        return false;
    for (char c : thread_id) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum)
            return false;
    }
    return true;
}
