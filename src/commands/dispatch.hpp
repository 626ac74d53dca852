#pragma once

#include "commands/command_row.hpp"
#include "commands/invocation.hpp"

// Runs one row of a command table. True: the call has been answered (sync command) or will be by
// its task (async command, spawned detached on invocation.app->runtime). False for nullptr (an
// unknown name): the invocation is left untouched and unanswered, for the caller to reject.
bool run_command_row(const CommandRow* row, Invocation&& invocation);
