#pragma once

#include "commands/invocation.hpp"
#include "platform/task.hpp"

// The turn commands. Both run on the async run time: run_agent_turn's call stays open for the whole
// turn, and cancel_agent_turn may write to a Codex app-server.
Task<void> run_agent_turn_command(Invocation invocation);
Task<void> run_cancel_agent_turn(Invocation invocation);
