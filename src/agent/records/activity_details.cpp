/*
 * Converts an activity entry's details to and from their stored JSON, and picks the thread and
 * source out of the tool arguments. Writing and reading both go through stored_fields, so the two
 * directions use the same keys. Reading first unwraps members kept as JSON text, then hands the
 * object to read_record.
 */
#include "agent/records/activity_details.hpp"

#include "base/json_limits.hpp"
#include "commands/record_read.hpp"
#include "commands/reply.hpp"

namespace {

std::optional<std::string> argument_text(const AgentActivityDetails& details, std::string_view key)
{
    // Arguments may be any JSON, so a value that is not an object gives nothing, and so does a
    // member that is not a string: {"threadId": 7} reads as absent.
    if (!details.arguments || !details.arguments->is_object())
        return std::nullopt;
    auto found = details.arguments->find(key);
    if (found == details.arguments->end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// A member an older writer may have stored as the JSON text of its object, read as that object.
void open_json_text(nlohmann::json& stored, std::string_view key)
{
    auto found = stored.find(key);
    if (found == stored.end() || !found->is_string())
        return;
    // Text that does not parse within the limits, or parses to something like "[1]", leaves the
    // member as the string it was.
    auto parsed = parse_json_within_limits(found->get_ref<const std::string&>());
    if (parsed && parsed->is_object())
        *found = std::move(*parsed);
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
    // The null pointer only selects the stored_fields overload by type; it is never dereferenced.
    return nlohmann::json(
        write_record(stored_fields(static_cast<const AgentActivityDetails*>(nullptr)), details));
}

std::optional<AgentActivityDetails> details_of_stored(const nlohmann::json& stored)
{
    if (stored.is_null())
        return std::nullopt;
    if (!stored.is_object())
        return AgentActivityDetails {};
    // Unwrapping rewrites members in place, so it works on a copy of the const input.
    nlohmann::json members = stored;
    open_json_text(members, "arguments");
    open_json_text(members, "display");
    return read_record(stored_fields(static_cast<const AgentActivityDetails*>(nullptr)), members);
}
