#pragma once

#include "agent/providers/ollama/worker_connection.hpp"
#include "agent/providers/ollama/worker_protocol.hpp"
#include "base/result.hpp"
#include "platform/task.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

// What one turn does with the worker's event lines, through seams the driver binds to the tool
// executor, the chat store and the page (tests bind recordings).

struct WorkerToolOutcome {
    bool success = false;
    std::string output;
    // The worker ended while the call ran: nobody is left to take its result.
    bool worker_gone = false;
};

inline constexpr std::string_view worker_gone_text = "Local agent worker exited.";

enum class WorkerDelta { Text, Thinking };

struct WorkerTurnSeams {
    WorkerEndpoint endpoint;
    std::string run_id;
    CancelReceiver cancel;
    // Bounds the answer to a tool result; the cancel request has its own.
    std::chrono::milliseconds request_limit { 30'000 };
    std::chrono::milliseconds cancel_limit { 5'000 };
    // Runs one requested tool; never fails (a failed tool is a failed outcome).
    std::function<Task<WorkerToolOutcome>(const WorkerToolRequest&)> run_tool;
    // Stores `unsaved` as an assistant message when it is not blank and clears it.
    std::function<Task<Result<void>>(std::string& unsaved)> save_text;
    // Sends the page one textDelta or thinkingDelta.
    std::function<void(WorkerDelta kind, const std::string& text)> emit;
};

// The assistant text of the turn: all of it, and what is not yet stored.
struct WorkerTurnText {
    std::string reply;
    std::string unsaved;
};

enum class WorkerEventEnd { Continue, Done };

// Handles one non-blank line: streams text, runs a tool and posts its result, or ends the turn.
// The errors are the turn's: the event's own, "Invalid agent worker event: …", the saver's,
// "Local agent worker exited." for a tool whose worker ended meanwhile, "Could
// not return tool result to local agent worker: {}", "Local agent worker rejected tool result ({}):
// {}", a time-out, or the cancel signal's text after the cancel request.
Task<Result<WorkerEventEnd>> handle_worker_event(
    std::string_view line, const WorkerTurnSeams& seams, WorkerTurnText& text);

// Asks the worker to stop the run, within `seams.cancel_limit`; whatever happens is ignored.
Task<void> cancel_worker_turn(const WorkerTurnSeams& seams);

// "120", "0.25": a limit in seconds as the texts write it; seconds_text adds " s".
std::string seconds_number(std::chrono::milliseconds limit);
std::string seconds_text(std::chrono::milliseconds limit);

// The text of a wait the signal or a limit ended; after a cancel request where the run may go on.
Task<Error> interrupted_turn(
    const WorkerTurnSeams& seams, WorkerInterruption why, std::string timed_out_text);
