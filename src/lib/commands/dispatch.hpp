#pragma once

#include "lib/commands/command_row.hpp"
#include "lib/commands/invocation.hpp"

// The core's entry point for application commands, called by the router on the shell's command
// thread. True: the name is in the table, and the call has been answered (sync command) or will be
// by its task (async command, spawned detached on invocation.app->runtime). False: the name is
// unknown; the invocation is left untouched and unanswered, for the caller to reject.
bool dispatch_command(Invocation&& invocation);

// Runs one row as dispatch_command does; false for nullptr. Lets tests dispatch through a table
// of their own.
bool run_command_row(const CommandRow* row, Invocation&& invocation);
