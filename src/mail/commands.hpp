#pragma once

#include "commands/arg_list.hpp"
#include "commands/invocation.hpp"
#include "platform/task.hpp"

#include <string>

inline constexpr ArgList<std::string> fetch_remote_image_args { "url" };
inline constexpr ArgList<std::string, std::string> perform_unsubscribe_action_args { "unsubscribeUrl",
    "action" };

// The mail-service commands: the image fetch and unsubscribe wait on the network and run as tasks
// of the async run time.
Task<void> run_fetch_remote_image(Invocation invocation);
Task<void> run_perform_unsubscribe_action(Invocation invocation);
