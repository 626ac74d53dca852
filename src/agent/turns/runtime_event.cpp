#include "agent/turns/runtime_event.hpp"

#include "base/text.hpp"
#include "platform/app_handle.hpp"
#include "platform/event_sink.hpp"

#include <exception>

using nlohmann::ordered_json;

namespace {

ordered_json payload(const TurnStartedEvent& event)
{
    return { { "type", "turnStarted" }, { "chatId", event.chat_id } };
}

ordered_json payload(const TextDeltaEvent& event)
{
    return { { "type", "textDelta" }, { "chatId", event.chat_id }, { "text", event.text } };
}

ordered_json payload(const ThinkingDeltaEvent& event)
{
    return { { "type", "thinkingDelta" }, { "chatId", event.chat_id }, { "text", event.text } };
}

ordered_json payload(const ToolStartedEvent& event)
{
    return {
        { "type", "toolStarted" },
        { "chatId", event.chat_id },
        { "tool", event.tool },
        { "arguments", event.arguments },
        { "display", event.display },
    };
}

ordered_json payload(const ToolApprovalRequestedEvent& event)
{
    return {
        { "type", "toolApprovalRequested" },
        { "chatId", event.chat_id },
        { "requestId", event.request_id },
        { "messageId", event.message_id },
        { "tool", event.tool },
        { "arguments", event.arguments },
        { "display", event.display },
    };
}

ordered_json payload(const ToolCompletedEvent& event)
{
    return {
        { "type", "toolCompleted" },
        { "chatId", event.chat_id },
        { "tool", event.tool },
        { "arguments", event.arguments },
        { "success", event.success },
        { "output", event.output },
        { "display", event.display },
    };
}

ordered_json payload(const TurnCompletedEvent& event)
{
    return { { "type", "turnCompleted" }, { "chatId", event.chat_id } };
}

ordered_json payload(const TurnFailedEvent& event)
{
    return { { "type", "turnFailed" }, { "chatId", event.chat_id }, { "error", event.error } };
}

}

ToolCompletedEvent tool_completed_event(std::string chat_id, std::string tool, nlohmann::json arguments,
    bool success, std::string_view output, nlohmann::json display)
{
    return { std::move(chat_id), std::move(tool), std::move(arguments), success,
        truncate_with_ellipsis(output, event_output_limit), std::move(display) };
}

ordered_json to_event_json(const AgentRuntimeEvent& event)
{
    return std::visit([](const auto& variant) { return payload(variant); }, event);
}

void emit_agent_runtime_event(const AppHandle& app, const AgentRuntimeEvent& event)
{
    try {
        app.events.emit(std::string(agent_runtime_event_name),
            to_event_json(event).dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    } catch (const std::exception&) {
        // An event nobody can receive is lost; the turn goes on.
    }
}
