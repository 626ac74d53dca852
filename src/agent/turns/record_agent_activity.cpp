/*
 * Opens the agent database for each call and inserts one entry through that connection; when
 * opening fails, its error is returned and no insert is tried.
 */
#include "agent/turns/record_agent_activity.hpp"

#include "agent/turns/tool_context.hpp"
#include "store/db.hpp"

Result<void> record_agent_activity(const AgentToolContext& context, AgentActivityKind kind,
    AgentActivityStatus status, std::string_view summary, const std::optional<AgentActivityDetails>& details)
{
    auto connection = open_agent_database(context.app);
    if (!connection)
        return connection.error();
    return insert_agent_activity(*connection, context.account_key, context.chat_id, context.user_message_id,
        kind, status, summary, details);
}
