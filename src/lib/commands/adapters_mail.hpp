#pragma once

#include "commands/invocation.hpp"
#include "platform/task.hpp"

// The mail-service commands. The reminder store commands run on the command thread (sync: one
// small file read and write); the checker start, image fetch and unsubscribe wait on the network
// and run as tasks of the async run time.
void run_set_reminder(Invocation&& invocation);
void run_list_reminders(Invocation&& invocation);
void run_remove_reminder(Invocation&& invocation);
Task<void> run_start_reminder_checker(Invocation invocation);
Task<void> run_fetch_remote_image(Invocation invocation);
Task<void> run_perform_unsubscribe_action(Invocation invocation);
