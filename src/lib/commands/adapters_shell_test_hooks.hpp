#pragma once

// Test-hook builds only: a command for the end-to-end tests of event delivery. Its name begins
// with "test_" so it never meets a real command.

#include "commands/invocation.hpp"

// test_emit_events {event: string, count: u64} (sync): broadcasts `event` `count` times with the
// payload {"n": 0…count-1}, in order, then answers null — after the last event in the page's order.
void run_test_emit_events(Invocation&& invocation);
