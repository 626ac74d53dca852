#pragma once

#include <string>

// What a shell command wrote to its standard output, and how it ended.
struct CommandOutput {
    std::string text;
    int status = -1; // the exit status; -1 when it could not start or a signal ended it
};

// Runs `command` through sh and reads its standard output until the command closes it.
CommandOutput command_output(const std::string& command);
