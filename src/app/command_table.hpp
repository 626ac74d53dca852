#pragma once

#include "commands/command_row.hpp"
#include "commands/invocation.hpp"

#include <string_view>
#include <vector>

// The program's command table (command_table.cpp).
const CommandRow* find_command(std::string_view name);

// Every name of the table, grouped by byte length (for tests and diagnostics).
std::vector<std::string_view> command_names();

// The names of the commands of every build (the test-hook rows left out), in table order: what
// the page may call.
std::vector<std::string_view> app_command_names();

// The core's entry point for application commands, called by the router on the shell's command
// thread. True: the name is in the table, and the call has been answered (sync command) or will be
// by its task (async command, spawned detached on invocation.app->runtime). False: the name is
// unknown; the invocation is left untouched and unanswered, for the caller to reject.
bool dispatch_command(Invocation&& invocation);
