#pragma once

// Test-hook builds only: two commands for the end-to-end tests of the bridge. Their names begin
// with "test_" so they never meet a real command.

#include "commands/invocation.hpp"
#include "platform/task.hpp"

// test_delayed_echo {delayMs: u64, tag: any} (async): answers `tag` once delayMs have passed.
Task<void> run_test_delayed_echo(Invocation invocation);

// test_echo {tag: any} (sync): answers `tag` at once.
void run_test_echo(Invocation&& invocation);
