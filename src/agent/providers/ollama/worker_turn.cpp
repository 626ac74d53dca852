/*
 * Runs one worker turn as a coroutine: it opens the stream, refuses a non-success status, then
 * passes chunks through a line buffer and hands each complete line to the event handler. The
 * handlers share one `text`, which moves into the result at the end. A turn succeeds when the
 * worker reports Done or the stream closes, and both ways go through finish; failures and
 * interruptions leave earlier.
 */
#include "agent/providers/ollama/worker_turn.hpp"

#include "agent/providers/ollama/worker_lines.hpp"
#include "mail/net/http_status.hpp"
#include "platform/http_client.hpp"

namespace {

// Handles lines in order until one ends the turn; Done when the worker said it has finished.
Task<Result<WorkerEventEnd>> handle_lines(
    const std::vector<std::string>& lines, const WorkerTurnSeams& seams, WorkerTurnText& text)
{
    for (const auto& line : lines) {
        auto end = co_await handle_worker_event(line, seams, text);
        // A failure and Done both leave at once, so lines that follow a Done in the same chunk are
        // not handled.
        if (!end || *end == WorkerEventEnd::Done)
            co_return end;
    }
    co_return WorkerEventEnd::Continue;
}

// A failed save turns the whole turn into an error, and the text is not returned.
Task<Result<WorkerTurnText>> finish(const WorkerTurnSeams& seams, WorkerTurnText text)
{
    if (auto saved = co_await seams.save_text(text.unsaved); !saved)
        co_return saved.error();
    co_return text;
}

}

Task<Result<WorkerTurnText>> run_worker_turn(
    const WorkerTurnSeams& seams, std::string request_body, std::chrono::milliseconds idle)
{
    // Each wait is a named value: g++ 12 destroys a braced temporary inside co_await twice.
    WorkerWait status_wait { seams.request_limit, seams.cancel };
    auto opened = co_await open_worker_turn(seams.endpoint, std::move(request_body), status_wait);
    if (auto* interrupted = std::get_if<1>(&opened)) {
        auto timed_out = "Could not contact the local agent worker: timed out after "
            + seconds_text(seams.request_limit);
        co_return co_await interrupted_turn(seams, *interrupted, std::move(timed_out));
    }
    auto& stream = std::get<0>(opened);
    if (!stream)
        co_return Error { "Could not contact the local agent worker: " + stream.error().message };
    if (!is_success_status(stream->status())) {
        // The error body is read under the same wait as the opening, not under `idle`.
        auto body = co_await stream->rest_as_text(status_wait);
        co_return Error { "Local agent worker failed (" + std::to_string(stream->status()) + " "
            + std::string(reason_phrase(stream->status())) + "): " + body };
    }

    WorkerTurnText text;
    WorkerLineBuffer lines;
    WorkerWait chunk_wait { idle, seams.cancel };
    for (;;) {
        auto chunk = co_await stream->next_chunk(chunk_wait);
        if (auto* interrupted = std::get_if<1>(&chunk)) {
            auto quiet
                = "Local agent worker stopped producing output for " + seconds_number(idle) + " seconds.";
            co_return co_await interrupted_turn(seams, *interrupted, std::move(quiet));
        }
        auto& read = std::get<0>(chunk);
        if (!read)
            co_return Error { "Local agent worker stream failed: " + read.error().message };
        // No chunk means the stream has closed. The buffer may still hold a last line without its
        // line end, so that line is handled before saving; a close without Done still ends the
        // turn normally.
        if (!*read) {
            if (auto last = lines.finish()) {
                auto end = co_await handle_worker_event(*last, seams, text);
                if (!end)
                    co_return end.error();
            }
            co_return co_await finish(seams, std::move(text));
        }
        // A line the buffer refuses leaves through interrupted_turn too, because the run may still
        // be going on; the buffer's message takes the place of a timeout text.
        auto complete = lines.add(**read);
        if (!complete) {
            auto overlong = complete.error().message;
            co_return co_await interrupted_turn(seams, WorkerInterruption::TimedOut, std::move(overlong));
        }
        auto end = co_await handle_lines(*complete, seams, text);
        if (!end)
            co_return end.error();
        if (*end == WorkerEventEnd::Done)
            co_return co_await finish(seams, std::move(text));
    }
}
