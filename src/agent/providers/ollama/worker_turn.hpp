#pragma once

#include "agent/providers/ollama/worker_events.hpp"
#include "base/result.hpp"
#include "platform/task.hpp"

#include <chrono>
#include <string>

// Posts one turn request to a ready worker and follows its answer to the end: every line goes to
// handle_worker_event, a quiet stream ends after `idle`, the signal ends it at any wait (with the
// cancel request whenever the run may be going on), and what text is left is saved last.
// Gives the turn's text, or the turn's error text.
Task<Result<WorkerTurnText>> run_worker_turn(
    const WorkerTurnSeams& seams, std::string request_body, std::chrono::milliseconds idle);
