/*
 * Builds the events of a turn, turns them into JSON by the struct the variant holds, and hands the
 * text to the app's event sink.
 */
#include "agent/turns/runtime_event.hpp"

#include "base/text.hpp"
#include "commands/reply.hpp"
#include "platform/app_handle.hpp"
#include "platform/event_sink.hpp"

#include <exception>

using nlohmann::ordered_json;

ToolCompletedEvent tool_completed_event(std::string chat_id, std::string tool, nlohmann::json arguments,
    bool success, std::string_view output, ToolCard display)
{
    return { std::move(chat_id), std::move(tool), std::move(arguments), success,
        truncate_with_ellipsis(output, event_output_limit), std::move(display) };
}

ordered_json to_event_json(const AgentRuntimeEvent& event)
{
    return std::visit([](const auto& variant) { return reply_json(variant); }, event);
}

void emit_agent_runtime_event(const AppHandle& app, const AgentRuntimeEvent& event)
{
    // Covers both the JSON conversion and the sink's own call.
    try {
        // With the default strict handler, dump would throw on ill-formed UTF-8 and the whole
        // event would be lost.
        app.events.emit(std::string(agent_runtime_event_name),
            to_event_json(event).dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    } catch (const std::exception&) {
        // An event nobody can receive is lost; the turn goes on.
    }
}
