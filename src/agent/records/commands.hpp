#pragma once

#include "commands/invocation.hpp"
#include "platform/task.hpp"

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

// The agent configuration, action-item and unsubscribe-suggestion commands of the agent store.
// All but approve_agent_unsubscribe run on the command thread; approval waits on the network and
// runs on the async run time.
void run_get_agent_config(Invocation&& invocation);
void run_save_agent_config(Invocation&& invocation);
void run_delete_agent_config(Invocation&& invocation);
void run_list_agent_action_item(Invocation&& invocation);
void run_resolve_agent_action_item(Invocation&& invocation);
void run_dismiss_agent_action_item(Invocation&& invocation);
void run_list_agent_unsubscribe(Invocation&& invocation);
void run_reject_agent_unsubscribe(Invocation&& invocation);
Task<void> run_approve_agent_unsubscribe(Invocation invocation);

#ifdef TALLOWMERE_TEST_HOOKS
// Test-hook builds only: stores a suggestion as the agent's create_unsubscribe tool would
// ({accountId, arguments}), since no page command creates one.
void run_test_seed_unsubscribe_suggestion(Invocation&& invocation);
#endif
