#pragma once

#include "accounts/account_args.hpp"
#include "agent/records/config_draft_args.hpp"
#include "agent/records/message_role_arg.hpp"
#include "commands/arg_list.hpp"
#include "commands/invocation.hpp"
#include "platform/task.hpp"

#include <optional>
#include <string>

// The arguments of the record commands, read by their adapters and carried by the table's rows.
using OptionalText = std::optional<std::string>;
inline constexpr ArgList<std::string, std::string> account_record_args { "accountId", "id" };
inline constexpr ArgList<std::string, std::string> account_chat_args { "accountId", "chatId" };
inline constexpr ArgList<std::string, OptionalText> create_chat_record_args { "accountId", "title" };
inline constexpr ArgList<std::string, std::string, std::string> rename_chat_args { "accountId", "chatId",
    "title" };
inline constexpr ArgList<std::string, OptionalText, AgentMessageRole, std::string> add_message_args {
    "accountId", "chatId", "role", "content"
};
inline constexpr ArgList<std::string, OptionalText, AgentMessageRole, nlohmann::json, OptionalText>
    add_message_parts_args { "accountId", "chatId", "role", "parts", "titleContent" };
inline constexpr ArgList<std::string, OptionalText> list_agent_activity_args { "accountId", "chatId" };
inline constexpr ArgList<std::string, AgentConfigDraft> save_agent_config_args { "accountId", "draft" };
inline constexpr ArgList<std::string, OptionalText> list_agent_unsubscribe_args { "accountId", "status" };
inline constexpr ArgList<std::string, std::string, OptionalText, OptionalText>
    approve_agent_unsubscribe_args { "accountId", "id", "unsubscribeUrl", "action" };

// The chat, message and activity commands of the agent store. All run on the command thread
// (sync): each opens the database, does its few statements and answers before it returns.
void run_list_chat(Invocation&& invocation);
void run_create_chat_record(Invocation&& invocation);
void run_rename_chat(Invocation&& invocation);
void run_delete_chat(Invocation&& invocation);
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
inline constexpr ArgList<std::string, nlohmann::json> test_seed_unsubscribe_suggestion_args { "accountId",
    "arguments" };
// Test-hook builds only: stores a suggestion as the agent's create_unsubscribe tool would
// ({accountId, arguments}), since no page command creates one.
void run_test_seed_unsubscribe_suggestion(Invocation&& invocation);
#endif
