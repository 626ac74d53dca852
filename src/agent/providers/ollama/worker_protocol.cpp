/*
 * Translates between the worker's JSON and the program's types. parse_worker_event takes a line
 * through strict parsing, a check for an object and its `type`, then the fields of that type;
 * members it does not look up are ignored. Its failures go through invalid_event, so they share
 * one prefix. The body builders go the other way, and a tool result must carry the `requestId` of
 * the request it answers.
 */
#include "agent/providers/ollama/worker_protocol.hpp"

#include "base/json_description.hpp"
#include "base/strict_json.hpp"
#include "base/text.hpp"

#include <array>

namespace {

// What a provider is sent of a tool's output at most.
constexpr std::size_t tool_output_limit = 16'000;

// How deep a worker line may nest. The worker relays what the model wrote: a tool call nested past
// the executor's own limit must still reach the executor, which answers the model with why it was
// refused; only a line far deeper (one the stack could not copy) ends the turn.
constexpr std::size_t worker_line_depth = 16 * max_json_depth;

// Used only for the error text. parse_worker_event compares against its own literals, so a new
// type has to be added in both places.
constexpr std::array<std::string_view, 5> event_types { "textDelta", "reasoningDelta", "toolRequest",
    "completed", "error" };

Error invalid_event(std::string_view why)
{
    return Error { "Invalid agent worker event: " + std::string(why) };
}

// A missing member and one of the wrong type give different errors; null counts as the wrong type,
// and an empty string is accepted.
Result<std::string> required_text(const nlohmann::json& event, const char* key)
{
    auto member = event.find(key);
    if (member == event.end())
        return invalid_event(std::string("missing field `") + key + "`");
    if (!member->is_string())
        return invalid_event(invalid_type(*member, "a string"));
    return member->get<std::string>();
}

std::string unknown_variant(std::string_view found)
{
    std::string text = "unknown variant `" + std::string(found) + "`, expected one of ";
    // The first name gets no comma: "expected one of `textDelta`, `reasoningDelta`" and so on.
    for (std::size_t i = 0; i < event_types.size(); ++i)
        text += (i ? ", `" : "`") + std::string(event_types[i]) + "`";
    return text;
}

Result<AgentWorkerEvent> read_tool_request(const nlohmann::json& event)
{
    auto request_id = required_text(event, "requestId");
    if (!request_id)
        return request_id.error();
    auto tool = required_text(event, "tool");
    if (!tool)
        return tool.error();
    WorkerToolRequest request { std::move(*request_id), std::move(*tool), std::nullopt, nullptr };
    // An absent id and a null one both mean no id; any other type than a string rejects the whole
    // line.
    if (auto id = event.find("toolCallId"); id != event.end() && !id->is_null()) {
        if (!id->is_string())
            return invalid_event(invalid_type(*id, "a string or null"));
        request.tool_call_id = id->get<std::string>();
    }
    // Taken as they are, whatever their JSON type; when absent they stay null.
    if (auto arguments = event.find("arguments"); arguments != event.end())
        request.arguments = *arguments;
    return AgentWorkerEvent { std::move(request) };
}

}

Result<AgentWorkerEvent> parse_worker_event(std::string_view line)
{
    auto parsed = parse_strict_json(line, worker_line_depth);
    if (!parsed)
        return invalid_event(parsed.error().message);
    const auto& event = *parsed;
    if (!event.is_object())
        return invalid_event(invalid_type(event, "an object"));
    auto type = required_text(event, "type");
    if (!type)
        return type.error();
    if (*type == "textDelta" || *type == "reasoningDelta") {
        auto text = required_text(event, "text");
        if (!text)
            return text.error();
        if (*type == "textDelta")
            return AgentWorkerEvent { WorkerTextDelta { std::move(*text) } };
        return AgentWorkerEvent { WorkerReasoningDelta { std::move(*text) } };
    }
    if (*type == "toolRequest")
        return read_tool_request(event);
    if (*type == "completed")
        return AgentWorkerEvent { WorkerCompleted {} };
    if (*type == "error") {
        auto error = required_text(event, "error");
        if (!error)
            return error.error();
        return AgentWorkerEvent { WorkerFailed { std::move(*error) } };
    }
    return invalid_event(unknown_variant(*type));
}

std::string worker_turn_request_body(const WorkerTurnRequest& request)
{
    // ordered_json writes the keys in the order given here; the plain json used below sorts them
    // by name.
    nlohmann::ordered_json body {
        { "runId", request.run_id },
        { "accountId", request.account_id },
        { "chatId", request.chat_id },
        { "modelId", request.model_id },
        { "system", request.system },
        { "prompt", request.prompt },
        { "tools", request.tools },
    };
    // An indent of -1 keeps the body on one line. The `replace` handler writes U+FFFD for
    // ill-formed UTF-8, where the default one would throw.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string worker_tool_result_body(
    std::string_view run_id, std::string_view request_id, bool success, std::string_view output)
{
    nlohmann::json body {
        { "output", truncate_with_ellipsis(output, tool_output_limit) },
        { "requestId", request_id },
        { "runId", run_id },
        { "success", success },
    };
    // Tool output may hold ill-formed UTF-8, which must not make dump throw after the tool has
    // already run.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string worker_cancel_body(std::string_view run_id)
{
    // The double braces make an object; a single pair would give an array of two strings. This
    // dump uses the default handler, so `run_id` must be well-formed UTF-8.
    return nlohmann::json { { "runId", run_id } }.dump();
}
