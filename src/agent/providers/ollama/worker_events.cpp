/*
 * Carries out one line of the worker's stream: deltas go to the page, a tool request is run and
 * its result posted back, and a completion or an error ends the turn. handle_worker_event parses
 * and dispatches, while answer_tool_request makes the round trip on an exchange of its own. Both
 * work on the caller's WorkerTurnText, so the lines of a turn must be handled one at a time and in
 * order. A wait cut short while posting goes through interrupted_turn, which tells the worker to
 * stop before it picks the error.
 */
#include "agent/providers/ollama/worker_events.hpp"

#include "agent/turns/cancel_signal.hpp"
#include "mail/net/http_status.hpp"
#include "platform/http_client.hpp"

#include <type_traits>

namespace {

std::string status_text(unsigned status)
{
    return std::to_string(status) + " " + std::string(reason_phrase(status));
}

Task<Result<WorkerEventEnd>> answer_tool_request(
    const WorkerToolRequest& request, const WorkerTurnSeams& seams, WorkerTurnText& text)
{
    // The text streamed before the request is its own message, ahead of the tool's.
    if (auto saved = co_await seams.save_text(text.unsaved); !saved)
        co_return saved.error();
    // A failed tool is posted like a successful one, with `success` false; only `worker_gone` ends
    // the turn here.
    auto outcome = co_await seams.run_tool(request);
    if (outcome.worker_gone)
        co_return Error { std::string(worker_gone_text) };
    auto body = worker_tool_result_body(seams.run_id, request.request_id, outcome.success, outcome.output);
    // Named, not braced in the call: g++ 12 destroys a braced temporary inside co_await twice.
    WorkerWait wait { seams.request_limit, seams.cancel };
    auto answer = co_await exchange_with_worker(
        seams.endpoint, "POST", "/api/agent/tool-result", std::move(body), wait);
    if (auto* interrupted = std::get_if<1>(&answer)) {
        // Built for every interruption, but interrupted_turn uses it only for TimedOut.
        auto timed_out = "Could not return tool result to local agent worker: timed out after "
            + seconds_text(seams.request_limit);
        co_return co_await interrupted_turn(seams, *interrupted, std::move(timed_out));
    }
    auto& result = std::get<0>(answer);
    if (!result)
        co_return Error { "Could not return tool result to local agent worker: " + result.error().message };
    if (!is_success_status(result->status))
        co_return Error { "Local agent worker rejected tool result (" + status_text(result->status)
            + "): " + result->body };
    co_return WorkerEventEnd::Continue;
}

}

std::string seconds_number(std::chrono::milliseconds limit)
{
    auto millis = limit.count();
    if (millis % 1000 == 0)
        return std::to_string(millis / 1000);
    // Adding 1000 keeps the fraction's leading zeros: for 50 ms, 1050 loses its first digit and
    // leaves "050", so the text is "0.050" and, once trimmed, "0.05". The remainder is not zero
    // here, so a digit stays after the point.
    auto text = std::to_string(millis / 1000) + "." + std::to_string(1000 + millis % 1000).substr(1);
    text.erase(text.find_last_not_of('0') + 1);
    return text;
}

std::string seconds_text(std::chrono::milliseconds limit)
{
    return seconds_number(limit) + " s";
}

Task<Result<WorkerEventEnd>> handle_worker_event(
    std::string_view line, const WorkerTurnSeams& seams, WorkerTurnText& text)
{
    auto event = parse_worker_event(line);
    if (!event)
        co_return event.error();
    if (auto* delta = std::get_if<WorkerTextDelta>(&*event)) {
        if (!delta->text.empty()) {
            // `reply` grows for the whole turn; `unsaved` starts again after each save_text.
            text.reply += delta->text;
            text.unsaved += delta->text;
            seams.emit(WorkerDelta::Text, delta->text);
        }
        co_return WorkerEventEnd::Continue;
    }
    if (auto* reasoning = std::get_if<WorkerReasoningDelta>(&*event)) {
        // Reasoning is only shown: it enters neither `reply` nor `unsaved`.
        if (!reasoning->text.empty())
            seams.emit(WorkerDelta::Thinking, reasoning->text);
        co_return WorkerEventEnd::Continue;
    }
    if (auto* request = std::get_if<WorkerToolRequest>(&*event))
        co_return co_await answer_tool_request(*request, seams, text);
    if (std::holds_alternative<WorkerCompleted>(*event))
        co_return WorkerEventEnd::Done;
    // std::get throws on any other alternative, so a new kind of event needs its own branch above.
    co_return Error { std::get<WorkerFailed>(*event).error };
}

Task<void> cancel_worker_turn(const WorkerTurnSeams& seams)
{
    // The turn's signal is left out because it may already have fired, which would end this
    // request at once.
    WorkerWait wait { seams.cancel_limit, std::nullopt };
    co_await exchange_with_worker(
        seams.endpoint, "POST", "/api/agent/cancel", worker_cancel_body(seams.run_id), wait);
}

Task<Error> interrupted_turn(const WorkerTurnSeams& seams, WorkerInterruption why, std::string timed_out_text)
{
    co_await cancel_worker_turn(seams);
    if (why == WorkerInterruption::Cancelled)
        co_return cancel_error(CancelWait::Changed);
    if (why == WorkerInterruption::ChannelClosed)
        co_return cancel_error(CancelWait::Closed);
    co_return Error { std::move(timed_out_text) };
}
