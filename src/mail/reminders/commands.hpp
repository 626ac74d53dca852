#pragma once

#include "commands/arg_list.hpp"
#include "commands/invocation.hpp"
#include "platform/task.hpp"

#include <cstdint>
#include <string>

inline constexpr ArgList<std::string, std::string, std::uint64_t, std::string> set_reminder_args {
    "accountId", "threadId", "wakeAtMs", "subject"
};
inline constexpr ArgList<std::string> remove_reminder_args { "threadId" };

// The reminder commands. The store commands run on the command thread (sync: one small file read
// and write); the checker start waits on the network and runs as a task of the async run time.
void run_set_reminder(Invocation&& invocation);
void run_list_reminders(Invocation&& invocation);
void run_remove_reminder(Invocation&& invocation);
Task<void> run_start_reminder_checker(Invocation invocation);
