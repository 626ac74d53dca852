#pragma once

#include "commands/invocation.hpp"
#include "platform/task.hpp"

// The agent tool commands. Listing and answering run on the command thread (sync); the direct
// tool call waits for the user and the network and runs on the async run time.
void run_list_agent_runtime_tools(Invocation&& invocation);
void run_respond_agent_tool_approval(Invocation&& invocation);

#ifdef TALLOWMERE_TEST_HOOKS
// Test-hook builds only: a page script could otherwise run destructive tools in "auto" mode.
Task<void> run_execute_agent_runtime_tool(Invocation invocation);
#endif
