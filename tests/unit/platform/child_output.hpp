#pragma once

#include "platform/child_process.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

// Everything the child writes to `pipe` until it closes it.
inline std::string read_until_closed(UniqueFd& pipe)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        auto got = ::read(pipe.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}
