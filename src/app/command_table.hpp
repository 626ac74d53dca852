#pragma once

#include "commands/command_row.hpp"
#include "commands/invocation.hpp"

#include <span>
#include <string_view>
#include <vector>

// The program's command table (command_table.cpp).
const CommandRow* find_command(std::string_view name);

// Every name of the table, grouped by byte length (for tests and diagnostics).
std::vector<std::string_view> command_names();

// Every row of the table, grouped by byte length of the name.
std::span<const CommandRow> command_rows();

// The rows of the commands of every build (the test-hook rows left out), in table order: what the
// page may call.
std::span<const CommandRow> app_command_rows();

// The core's entry point for application commands, called by the router on the shell's command
// thread. True: the name is in the table, and the call has been answered (sync command) or will be
// by its task (async command, spawned detached on invocation.app->runtime). False: the name is
// unknown; the invocation is left untouched and unanswered, for the caller to reject.
bool dispatch_command(Invocation&& invocation);
