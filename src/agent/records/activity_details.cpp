#include "agent/records/activity_details.hpp"

#include "commands/record_read.hpp"
#include "commands/reply.hpp"

namespace {

std::optional<std::string> argument_text(const AgentActivityDetails& details, std::string_view key)
{
    if (!details.arguments || !details.arguments->is_object())
        return std::nullopt;
    auto found = details.arguments->find(key);
    if (found == details.arguments->end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

std::optional<std::string> details_thread_id(const AgentActivityDetails& details)
{
    if (details.display && details.display->thread_id)
        return details.display->thread_id;
    return argument_text(details, "threadId");
}

std::optional<std::string> details_source(const AgentActivityDetails& details)
{
    return argument_text(details, "source");
}

nlohmann::json stored_json(const AgentActivityDetails& details)
{
    return nlohmann::json(
        write_record(stored_fields(static_cast<const AgentActivityDetails*>(nullptr)), details));
}

std::optional<AgentActivityDetails> details_of_stored(const nlohmann::json& stored)
{
    if (stored.is_null())
        return std::nullopt;
    return read_record(stored_fields(static_cast<const AgentActivityDetails*>(nullptr)), stored);
}
