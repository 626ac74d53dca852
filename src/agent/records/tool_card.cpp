#include "agent/records/tool_card.hpp"

#include "commands/reply.hpp"

nlohmann::ordered_json to_reply_json(const ToolCard& card)
{
    return write_record(reply_fields(static_cast<const ToolCard*>(nullptr)), card);
}
