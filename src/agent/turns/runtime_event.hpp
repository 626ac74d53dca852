#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <variant>

struct AppHandle;

// The payloads of the "agent-runtime-event" event: one struct per `type`, each written with `type`
// first and its fields in the order declared here.

inline constexpr std::string_view agent_runtime_event_name = "agent-runtime-event";

// What the page sees of a tool's output: its first 1200 scalar values, then "...".
inline constexpr std::size_t event_output_limit = 1200;

struct TurnStartedEvent {
    std::string chat_id;
};
struct TextDeltaEvent {
    std::string chat_id;
    std::string text;
};
struct ThinkingDeltaEvent {
    std::string chat_id;
    std::string text;
};
// `display`, here and in toolCompleted, is the call's card as the tools describe it.
struct ToolStartedEvent {
    std::string chat_id;
    std::string tool;
    nlohmann::json arguments;
    nlohmann::json display;
};
struct ToolApprovalRequestedEvent {
    std::string chat_id;
    std::string request_id;
    std::string message_id;
    std::string tool;
    nlohmann::json arguments;
    nlohmann::json display;
};
// Made only by tool_completed_event, which cuts the output.
struct ToolCompletedEvent {
    std::string chat_id;
    std::string tool;
    nlohmann::json arguments;
    bool success = false;
    std::string output;
    nlohmann::json display;
};
struct TurnCompletedEvent {
    std::string chat_id;
};
struct TurnFailedEvent {
    std::string chat_id;
    std::string error;
};

using AgentRuntimeEvent = std::variant<TurnStartedEvent, TextDeltaEvent, ThinkingDeltaEvent, ToolStartedEvent,
    ToolApprovalRequestedEvent, ToolCompletedEvent, TurnCompletedEvent, TurnFailedEvent>;

// The toolCompleted payload, its whole `output` cut to event_output_limit once here.
ToolCompletedEvent tool_completed_event(std::string chat_id, std::string tool, nlohmann::json arguments,
    bool success, std::string_view output, nlohmann::json display);

// {"type": …, then the variant's fields}.
nlohmann::ordered_json to_event_json(const AgentRuntimeEvent& event);

// Hands the payload, compact (ill-formed UTF-8 written as U+FFFD), to the app's event sink under
// "agent-runtime-event", on the calling thread. A failure is dropped: nothing waits for the page.
void emit_agent_runtime_event(const AppHandle& app, const AgentRuntimeEvent& event);
