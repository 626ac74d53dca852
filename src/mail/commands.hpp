#pragma once

#include "commands/invocation.hpp"
#include "platform/task.hpp"

// The mail-service commands: the image fetch and unsubscribe wait on the network and run as tasks
// of the async run time.
Task<void> run_fetch_remote_image(Invocation invocation);
Task<void> run_perform_unsubscribe_action(Invocation invocation);
