#pragma once

#include "agent/records/tool_card.hpp"
#include "commands/reply_shape.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <variant>

struct AppHandle;

// The payloads of the "agent-runtime-event" event: one struct per `type`, each written with `type`
// first and its fields in the order of its reply_fields.

inline constexpr std::string_view agent_runtime_event_name = "agent-runtime-event";

// What the page sees of a tool's output: its first 1200 scalar values, then "...".
inline constexpr std::size_t event_output_limit = 1200;

struct TurnStartedEvent {
    std::string chat_id;
};
constexpr auto reply_fields(const TurnStartedEvent*)
{
    using E = TurnStartedEvent;
    return reply_record<E>("TurnStartedEvent", tag("type", "turnStarted"), field("chatId", &E::chat_id));
}
struct TextDeltaEvent {
    std::string chat_id;
    std::string text;
};
constexpr auto reply_fields(const TextDeltaEvent*)
{
    using E = TextDeltaEvent;
    return reply_record<E>(
        "TextDeltaEvent", tag("type", "textDelta"), field("chatId", &E::chat_id), field("text", &E::text));
}
struct ThinkingDeltaEvent {
    std::string chat_id;
    std::string text;
};
constexpr auto reply_fields(const ThinkingDeltaEvent*)
{
    using E = ThinkingDeltaEvent;
    return reply_record<E>("ThinkingDeltaEvent", tag("type", "thinkingDelta"), field("chatId", &E::chat_id),
        field("text", &E::text));
}
// `display`, here and in toolCompleted, is the call's card as the tools describe it.
struct ToolStartedEvent {
    std::string chat_id;
    std::string tool;
    nlohmann::json arguments;
    ToolCard display;
};
constexpr auto reply_fields(const ToolStartedEvent*)
{
    using E = ToolStartedEvent;
    return reply_record<E>("ToolStartedEvent", tag("type", "toolStarted"), field("chatId", &E::chat_id),
        field("tool", &E::tool), field("arguments", &E::arguments), field("display", &E::display));
}
struct ToolApprovalRequestedEvent {
    std::string chat_id;
    std::string request_id;
    std::string message_id;
    std::string tool;
    nlohmann::json arguments;
    ToolCard display;
};
constexpr auto reply_fields(const ToolApprovalRequestedEvent*)
{
    using E = ToolApprovalRequestedEvent;
    return reply_record<E>("ToolApprovalRequestedEvent", tag("type", "toolApprovalRequested"),
        field("chatId", &E::chat_id), field("requestId", &E::request_id), field("messageId", &E::message_id),
        field("tool", &E::tool), field("arguments", &E::arguments), field("display", &E::display));
}
// Made only by tool_completed_event, which cuts the output.
struct ToolCompletedEvent {
    std::string chat_id;
    std::string tool;
    nlohmann::json arguments;
    bool success = false;
    std::string output;
    ToolCard display;
};
constexpr auto reply_fields(const ToolCompletedEvent*)
{
    using E = ToolCompletedEvent;
    return reply_record<E>("ToolCompletedEvent", tag("type", "toolCompleted"), field("chatId", &E::chat_id),
        field("tool", &E::tool), field("arguments", &E::arguments), field("success", &E::success),
        field("output", &E::output), field("display", &E::display));
}
struct TurnCompletedEvent {
    std::string chat_id;
};
constexpr auto reply_fields(const TurnCompletedEvent*)
{
    using E = TurnCompletedEvent;
    return reply_record<E>("TurnCompletedEvent", tag("type", "turnCompleted"), field("chatId", &E::chat_id));
}
struct TurnFailedEvent {
    std::string chat_id;
    std::string error;
};
constexpr auto reply_fields(const TurnFailedEvent*)
{
    using E = TurnFailedEvent;
    return reply_record<E>("TurnFailedEvent", tag("type", "turnFailed"), field("chatId", &E::chat_id),
        field("error", &E::error));
}

using AgentRuntimeEvent = std::variant<TurnStartedEvent, TextDeltaEvent, ThinkingDeltaEvent, ToolStartedEvent,
    ToolApprovalRequestedEvent, ToolCompletedEvent, TurnCompletedEvent, TurnFailedEvent>;

// The toolCompleted payload, its whole `output` cut to event_output_limit once here.
ToolCompletedEvent tool_completed_event(std::string chat_id, std::string tool, nlohmann::json arguments,
    bool success, std::string_view output, ToolCard display);

// {"type": …, then the variant's fields}.
nlohmann::ordered_json to_event_json(const AgentRuntimeEvent& event);

// Hands the payload, compact (ill-formed UTF-8 written as U+FFFD), to the app's event sink under
// "agent-runtime-event", on the calling thread. A failure is dropped: nothing waits for the page.
void emit_agent_runtime_event(const AppHandle& app, const AgentRuntimeEvent& event);
