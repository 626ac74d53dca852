#pragma once

#include "agent/records/tool_card.hpp"
#include "commands/reply_shape.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// What an activity entry records beside its kind, status and summary; each writer fills the
// members of its step and leaves the rest empty:
// - a permission check: the tool, and the capability that allowed it or the reason it was blocked;
// - a call awaiting approval: the tool and its arguments;
// - a tool call (started, failed or done): the tool, its call id, arguments and card, and its
//   error or the start of its output;
// - a turn: the provider it started with, the assistant message it ended with, or its error.
struct AgentActivityDetails {
    // The model's words: kept in the log, never sent to the page.
    std::optional<nlohmann::json> arguments;
    std::optional<std::string> assistant_message_id;
    std::optional<std::string> call_id;
    std::optional<std::string> capability; // its display name
    std::optional<ToolCard> display;
    std::optional<std::string> error;
    std::optional<std::string> output_preview;
    std::optional<std::string> provider;
    std::optional<std::string> reason;
    std::optional<std::string> tool;
};

// Of the arguments, the thread the call names (its card's, else the arguments' own) and the source
// an action item comes from: all the agent home reads of the model's words.
std::optional<std::string> details_thread_id(const AgentActivityDetails& details);
std::optional<std::string> details_source(const AgentActivityDetails& details);

// As the page gets it: every key always written, absent values as null.
constexpr auto reply_fields(const AgentActivityDetails*)
{
    using D = AgentActivityDetails;
    return reply_record<D>("AgentActivityDetails", field("tool", &D::tool), field("callId", &D::call_id),
        computed("threadId", &details_thread_id), computed("source", &details_source),
        field("display", &D::display), field("outputPreview", &D::output_preview), field("error", &D::error),
        field("reason", &D::reason), field("capability", &D::capability), field("provider", &D::provider),
        field("assistantMessageId", &D::assistant_message_id));
}

// As it is stored, sealed: the keys every writer has used, in ascending order, each only when it has
// a value. Entries of any age are read back by these fields (read_record), so a stored object with
// other or missing keys lists as the record with what it has.
constexpr auto stored_fields(const AgentActivityDetails*)
{
    using D = AgentActivityDetails;
    return reply_record<D>("StoredActivityDetails", omittable("arguments", &D::arguments),
        omittable("assistant_message_id", &D::assistant_message_id), omittable("call_id", &D::call_id),
        omittable("capability", &D::capability), omittable("display", &D::display),
        omittable("error", &D::error), omittable("output_preview", &D::output_preview),
        omittable("provider", &D::provider), omittable("reason", &D::reason), omittable("tool", &D::tool));
}

nlohmann::json stored_json(const AgentActivityDetails& details);

// The details of a stored value: none for JSON null (stored as no details), the record with what it
// holds for an object (its arguments or card also when stored as the JSON text of an object, read
// within the JSON limits), and empty details for anything else.
std::optional<AgentActivityDetails> details_of_stored(const nlohmann::json& stored);
