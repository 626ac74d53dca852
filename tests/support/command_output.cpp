/*
 * Collects a command's output in pieces of up to 4096 bytes, so the text may be of any length, and
 * takes the exit status from pclose().
 */
#include "tests/support/command_output.hpp"

#include <sys/wait.h>

#include <cstdio>

CommandOutput command_output(const std::string& command)
{
    CommandOutput result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    while (auto got = std::fread(buffer, 1, sizeof buffer, pipe))
        result.text.append(buffer, got);
    int ended = ::pclose(pipe);
    // A failed pclose() or a death by signal leaves the default -1.
    if (ended != -1 && WIFEXITED(ended))
        result.status = WEXITSTATUS(ended);
    return result;
}
