#include "agent/tools/commands.hpp"

#include "agent/tools/approval_answer.hpp"
#include "agent/tools/availability.hpp"
#include "commands/args.hpp"
#include "commands/reply.hpp"

#ifdef TALLOWMERE_TEST_HOOKS
#include "agent/tools/direct_command.hpp"
#include "agent/turns/approval_mode_arg.hpp"
#endif

void run_list_agent_runtime_tools(Invocation&& invocation)
{
    auto args = read_args<std::string>(invocation, { "accountId" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    respond(invocation.reply, list_agent_runtime_tools(command_app_handle(invocation), std::get<0>(*args)));
}

void run_respond_agent_tool_approval(Invocation&& invocation)
{
    auto args = read_args<std::string, bool, std::optional<nlohmann::json>>(
        invocation, { "requestId", "approved", "arguments" });
    if (!args)
        return invocation.reply.reject(args.error().message);
    auto& [request_id, approved, arguments] = *args;
    respond(invocation.reply,
        respond_agent_tool_approval(command_app_handle(invocation), request_id, approved, arguments));
}

#ifdef TALLOWMERE_TEST_HOOKS
Task<void> run_execute_agent_runtime_tool(Invocation invocation)
{
    auto args
        = read_args<std::string, std::string, std::string, AgentApprovalMode, std::string, nlohmann::json>(
            invocation, { "accountId", "chatId", "userMessageId", "approvalMode", "toolName", "arguments" });
    if (!args) {
        invocation.reply.reject(args.error().message);
        co_return;
    }
    auto& [account_id, chat_id, user_message_id, approval_mode, tool_name, arguments] = *args;
    auto output = co_await execute_agent_runtime_tool(command_app_handle(invocation), std::move(account_id),
        std::move(chat_id), std::move(user_message_id), approval_mode, std::move(tool_name),
        std::move(arguments));
    respond(invocation.reply, output);
}
#endif
