#include "agent/records/commands.hpp"

#include "agent/records/action_item.hpp"
#include "agent/records/activity.hpp"
#include "agent/records/chat.hpp"
#include "agent/records/config_draft_args.hpp"
#include "agent/records/config_record.hpp"
#include "agent/records/config_store.hpp"
#include "agent/records/message.hpp"
#include "agent/records/suggestion.hpp"
#include "commands/args.hpp"
#include "commands/reply.hpp"

#ifdef TALLOWMERE_TEST_HOOKS
#include "store/account_database.hpp"
#endif

template <> struct ArgTraits<AgentMessageRole> : EnumArgTraits<AgentMessageRole, message_role_names> { };

namespace {

std::optional<std::string_view> view(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return std::string_view(*text);
}

void set_item_status(Invocation&& invocation, AgentActionItemStatus status)
{
    auto args = read_args<std::string, std::string>(invocation, { "accountId", "id" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [account_id, id] = *args;
    respond(invocation.reply, set_action_item_status(command_app_handle(invocation), account_id, id, status));
}

} // namespace

void run_list_chat(Invocation&& invocation)
{
    auto args = read_args<std::string>(invocation, { "accountId" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [account_id] = *args;
    respond(invocation.reply, list_chat(command_app_handle(invocation), account_id));
}

void run_create_chat_record(Invocation&& invocation)
{
    auto args = read_args<std::string, std::optional<std::string>>(invocation, { "accountId", "title" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [account_id, title] = *args;
    respond(invocation.reply, create_chat_record(command_app_handle(invocation), account_id, view(title)));
}

void run_rename_chat(Invocation&& invocation)
{
    auto args
        = read_args<std::string, std::string, std::string>(invocation, { "accountId", "chatId", "title" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [account_id, chat_id, title] = *args;
    respond(invocation.reply, rename_chat(command_app_handle(invocation), account_id, chat_id, title));
}

void run_delete_chat(Invocation&& invocation)
{
    auto args = read_args<std::string, std::string>(invocation, { "accountId", "chatId" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [account_id, chat_id] = *args;
    respond(invocation.reply, delete_chat(command_app_handle(invocation), account_id, chat_id));
}

void run_list_message(Invocation&& invocation)
{
    auto args = read_args<std::string, std::string>(invocation, { "accountId", "chatId" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [account_id, chat_id] = *args;
    respond(invocation.reply, list_message(command_app_handle(invocation), account_id, chat_id));
}

void run_add_message(Invocation&& invocation)
{
    auto args = read_args<std::string, std::optional<std::string>, AgentMessageRole, std::string>(
        invocation, { "accountId", "chatId", "role", "content" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [account_id, chat_id, role, content] = *args;
    respond(invocation.reply,
        add_message(command_app_handle(invocation), account_id, view(chat_id), role, content));
}

void run_add_message_parts(Invocation&& invocation)
{
    auto args = read_args<std::string, std::optional<std::string>, AgentMessageRole, nlohmann::json,
        std::optional<std::string>>(invocation, { "accountId", "chatId", "role", "parts", "titleContent" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [account_id, chat_id, role, parts, title_content] = *args;
    respond(invocation.reply,
        add_message_parts(
            command_app_handle(invocation), account_id, view(chat_id), role, parts, view(title_content)));
}

void run_list_agent_activity(Invocation&& invocation)
{
    auto args = read_args<std::string, std::optional<std::string>>(invocation, { "accountId", "chatId" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [account_id, chat_id] = *args;
    respond(invocation.reply, list_agent_activity(command_app_handle(invocation), account_id, view(chat_id)));
}

void run_get_agent_config(Invocation&& invocation)
{
    auto args = read_args<std::string>(invocation, { "accountId" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    respond(invocation.reply, load_agent_config(command_app_handle(invocation), std::get<0>(*args)));
}

void run_save_agent_config(Invocation&& invocation)
{
    auto args = read_args<std::string, AgentConfigDraft>(invocation, { "accountId", "draft" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [account_id, draft] = *args;
    respond(invocation.reply, save_agent_config(command_app_handle(invocation), account_id, draft));
}

void run_delete_agent_config(Invocation&& invocation)
{
    auto args = read_args<std::string>(invocation, { "accountId" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    respond(invocation.reply, delete_agent_config(command_app_handle(invocation), std::get<0>(*args)));
}

void run_list_agent_action_item(Invocation&& invocation)
{
    auto args = read_args<std::string>(invocation, { "accountId" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    respond(invocation.reply, list_agent_action_item(command_app_handle(invocation), std::get<0>(*args)));
}

void run_resolve_agent_action_item(Invocation&& invocation)
{
    set_item_status(std::move(invocation), AgentActionItemStatus::Resolved);
}

void run_dismiss_agent_action_item(Invocation&& invocation)
{
    set_item_status(std::move(invocation), AgentActionItemStatus::Dismissed);
}

void run_list_agent_unsubscribe(Invocation&& invocation)
{
    auto args = read_args<std::string, std::optional<std::string>>(invocation, { "accountId", "status" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [account_id, status] = *args;
    respond(
        invocation.reply, list_agent_unsubscribe(command_app_handle(invocation), account_id, view(status)));
}

void run_reject_agent_unsubscribe(Invocation&& invocation)
{
    auto args = read_args<std::string, std::string>(invocation, { "accountId", "id" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [account_id, id] = *args;
    respond(invocation.reply, reject_agent_unsubscribe(command_app_handle(invocation), account_id, id));
}

Task<void> run_approve_agent_unsubscribe(Invocation invocation)
{
    auto args = read_args<std::string, std::string, std::optional<std::string>, std::optional<std::string>>(
        invocation, { "accountId", "id", "unsubscribeUrl", "action" });
    if (!args) {
        invocation.reply.reject(args.error().message);
        co_return;
    }
    auto& [account_id, id, unsubscribe_url, action] = *args;
    respond(invocation.reply,
        co_await approve_agent_unsubscribe(command_app_handle(invocation), std::move(account_id),
            std::move(id), std::move(unsubscribe_url), std::move(action)));
}

#ifdef TALLOWMERE_TEST_HOOKS
void run_test_seed_unsubscribe_suggestion(Invocation&& invocation)
{
    auto args = read_args<std::string, nlohmann::json>(invocation, { "accountId", "arguments" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [account_id, arguments] = *args;
    auto database = open_account_database(command_app_handle(invocation), account_id);
    if (!database)
        return invocation.reply.reject(database.error().message);
    respond(invocation.reply,
        create_unsubscribe_suggestion(
            database->connection, database->key, std::nullopt, std::nullopt, arguments));
}
#endif
