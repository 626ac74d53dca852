#pragma once

#include "commands/invocation.hpp"

// The chat, message and activity commands of the agent store. All run on the command thread
// (sync): each opens the database, does its few statements and answers before it returns.
void run_list_chat(Invocation&& invocation);
void run_create_chat_record(Invocation&& invocation);
void run_rename_chat(Invocation&& invocation);
void run_delete_chat(Invocation&& invocation);
void run_list_message(Invocation&& invocation);
void run_add_message(Invocation&& invocation);
void run_add_message_parts(Invocation&& invocation);
void run_list_agent_activity(Invocation&& invocation);
