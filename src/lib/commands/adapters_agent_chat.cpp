/*
 * Connects the page's chat, message and activity commands to the functions that do the work. Each
 * adapter reads its arguments by key, rejects with the reader's message if that fails, and
 * otherwise calls its body and gives the result to respond. The values stay in the local args
 * tuple; the bindings and the views made from them refer into it, so a body must not keep a view
 * after it returns.
 */
#include "lib/commands/adapters_agent_chat.hpp"

#include "agent_chat/activity.hpp"
#include "agent_chat/chat.hpp"
#include "agent_chat/message.hpp"
#include "commands/args.hpp"
#include "commands/reply.hpp"

// Lets read_args take a role by its name in message_role_names. It must stand before the first
// read_args that uses the role, since a specialisation has to be declared before its first use.
template <> struct ArgTraits<AgentMessageRole> : EnumArgTraits<AgentMessageRole, message_role_names> { };

namespace {

// Makes an optional view without copying the text, so the argument must outlive the result. Only
// nullopt gives nullopt; an optional holding "" gives a view of length 0, and the body can tell
// the two apart.
std::optional<std::string_view> view(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return std::string_view(*text);
}

}

void run_list_chat(Invocation&& invocation)
{
    // Types and keys pair by position here and in every read_args call below.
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
    // All three values are strings, so a swapped key or binding would still compile and rename
    // with the wrong value.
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
    // chatId is a required string here, while run_list_agent_activity reads it as an optional.
    auto args = read_args<std::string, std::string>(invocation, { "accountId", "chatId" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [account_id, chat_id] = *args;
    respond(invocation.reply, list_message(command_app_handle(invocation), account_id, chat_id));
}

void run_add_message(Invocation&& invocation)
{
    // A role that cannot be read rejects the call before add_message runs, so nothing is added.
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
    // parts is taken as raw JSON and handed on as it came; this adapter does not look at its
    // shape.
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
    // Without a chatId the body gets nullopt and decides itself what to list.
    respond(invocation.reply, list_agent_activity(command_app_handle(invocation), account_id, view(chat_id)));
}
