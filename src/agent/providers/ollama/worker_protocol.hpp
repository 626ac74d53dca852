#pragma once

#include "base/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// What the program and the local agent worker say to each other over HTTP on 127.0.0.1.

// The header that carries the worker token on every request to the worker.
inline constexpr std::string_view worker_token_header = "x-tallowmere-agent-worker-token";

// Where the worker listens and the token it expects.
struct WorkerEndpoint {
    std::uint16_t port = 0;
    std::string token;
};

// The events of a turn's answer stream, one JSON object per line.
struct WorkerTextDelta {
    std::string text;
};
struct WorkerReasoningDelta {
    std::string text;
};
struct WorkerToolRequest {
    std::string request_id;
    std::string tool;
    std::optional<std::string> tool_call_id; // absent and null alike
    nlohmann::json arguments; // null when absent
};
struct WorkerCompleted { };
struct WorkerFailed {
    std::string error;
};
using AgentWorkerEvent
    = std::variant<WorkerTextDelta, WorkerReasoningDelta, WorkerToolRequest, WorkerCompleted, WorkerFailed>;

// Reads one line of the stream: one JSON object whose `type` names the variant exactly; members the
// variant does not know are skipped, a member given twice, missing or of the wrong type is refused.
// Error: "Invalid agent worker event: {what is wrong}".
Result<AgentWorkerEvent> parse_worker_event(std::string_view line);

// The body of a turn request; `tools` is the turn's tool list as the catalogue writes it.
struct WorkerTurnRequest {
    std::string run_id;
    std::string account_id;
    std::string chat_id;
    std::string model_id;
    std::string system;
    std::string prompt;
    nlohmann::ordered_json tools = nlohmann::ordered_json::array();
};

// Compact JSON with the members in the record's order.
std::string worker_turn_request_body(const WorkerTurnRequest& request);

// Compact JSON with sorted keys; the output cut to 16000 scalar values and "...".
std::string worker_tool_result_body(
    std::string_view run_id, std::string_view request_id, bool success, std::string_view output);

// {"runId":…}
std::string worker_cancel_body(std::string_view run_id);
