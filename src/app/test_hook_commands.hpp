#pragma once

// Test-hook builds only: commands for the end-to-end tests of the bridge and of event delivery.
// Their names begin with "test_" so they never meet a real command.

#include "commands/arg_list.hpp"
#include "commands/invocation.hpp"
#include "platform/task.hpp"

#include <cstdint>
#include <string>

inline constexpr ArgList<std::uint64_t, nlohmann::json> test_delayed_echo_args { "delayMs", "tag" };
inline constexpr ArgList<nlohmann::json> test_echo_args { "tag" };
inline constexpr ArgList<std::string, std::uint64_t> test_emit_events_args { "event", "count" };

// test_delayed_echo {delayMs: u64, tag: any} (async): answers `tag` once delayMs have passed.
Task<void> run_test_delayed_echo(Invocation invocation);

// test_echo {tag: any} (sync): answers `tag` at once.
void run_test_echo(Invocation&& invocation);

// test_emit_events {event: string, count: u64} (sync): broadcasts `event` `count` times with the
// payload {"n": 0…count-1}, in order, then answers null — after the last event in the page's order.
void run_test_emit_events(Invocation&& invocation);
