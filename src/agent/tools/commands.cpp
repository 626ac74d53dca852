/*
 * Connects command invocations to the functions that do the work. Each handler gives a shared
 * helper the invocation, a description of its arguments and a lambda; the lambda receives the
 * arguments already typed and returns the outcome to answer with. Apart from preparing the stored
 * messages, the handlers hold no logic of their own.
 */
#include "agent/tools/commands.hpp"

#include "agent/records/commands.hpp"
#include "agent/records/message.hpp"
#include "agent/tools/approval_answer.hpp"
#include "agent/tools/availability.hpp"
#include "agent/tools/tool_runs.hpp"
#include "commands/answer.hpp"

#ifdef TALLOWMERE_TEST_HOOKS
#include "agent/tools/direct_command.hpp"
#endif

void run_list_message(Invocation&& invocation)
{
    answer_with_args(invocation, account_chat_args,
        [](AppHandle& app, std::string& account_id,
            std::string& chat_id) -> Result<std::vector<AgentMessage>> {
            auto messages = list_message(app, account_id, chat_id);
            if (!messages)
                return messages.error();
            // Taken by reference, so changes made to the parts are in the messages returned below;
            // a copy would lose them.
            for (auto& message : *messages)
                describe_stored_tool_parts(message.parts);
            return messages;
        });
}

void run_list_agent_runtime_tools(Invocation&& invocation)
{
    answer_with_args(invocation, account_args,
        [](AppHandle& app, std::string& account_id) { return list_agent_runtime_tools(app, account_id); });
}

void run_respond_agent_tool_approval(Invocation&& invocation)
{
    answer_with_args(invocation, respond_agent_tool_approval_args,
        [](AppHandle& app, std::string& request_id, bool approved, std::optional<nlohmann::json>& arguments) {
            // Missing and null arguments come to the same thing in the callee: the call runs with
            // the ones it was waiting with.
            return respond_agent_tool_approval(app, request_id, approved, arguments);
        });
}

#ifdef TALLOWMERE_TEST_HOOKS
Task<void> run_execute_agent_runtime_tool(Invocation invocation)
{
    return answer_with_args_async(std::move(invocation), execute_agent_runtime_tool_args,
        [](AppHandle& app, std::string& account_id, std::string& chat_id, std::string& user_message_id,
            AgentApprovalMode approval_mode, std::string& tool_name, nlohmann::json& arguments) {
            // The strings and arguments are moved into the call and must not be read here
            // afterwards.
            return execute_agent_runtime_tool(app, std::move(account_id), std::move(chat_id),
                std::move(user_message_id), approval_mode, std::move(tool_name), std::move(arguments));
        });
}
#endif
