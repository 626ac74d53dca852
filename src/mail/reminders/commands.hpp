#pragma once

#include "commands/invocation.hpp"
#include "platform/task.hpp"

// The reminder commands. The store commands run on the command thread (sync: one small file read
// and write); the checker start waits on the network and runs as a task of the async run time.
void run_set_reminder(Invocation&& invocation);
void run_list_reminders(Invocation&& invocation);
void run_remove_reminder(Invocation&& invocation);
Task<void> run_start_reminder_checker(Invocation invocation);
