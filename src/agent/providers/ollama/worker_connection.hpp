#pragma once

#include "agent/providers/ollama/worker_protocol.hpp"
#include "agent/turns/cancel_signal.hpp"
#include "base/result.hpp"
#include "platform/task.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Plain HTTP/1.1 to the worker on 127.0.0.1 with Boost.Beast on the run time's threads. Every wait
// is bounded by a limit and, where a turn waits, by the turn's cancel signal; either closes the
// connection, so nothing is left half-read.

// Why a wait on the worker ended without its answer.
enum class WorkerInterruption { Cancelled, ChannelClosed, TimedOut };

// The answer, a transport failure's message, or the interruption.
template <typename T> using Watched = std::variant<Result<T>, WorkerInterruption>;

struct WorkerAnswer {
    unsigned status = 0;
    std::string body; // at most 1 MiB is read
};

// What bounds one wait: a limit (none: only the signal) and the turn's signal (none: only the limit).
struct WorkerWait {
    std::optional<std::chrono::milliseconds> limit;
    std::optional<CancelReceiver> cancel;
};

// One request (GET without a body, POST with a JSON one) and its whole answer.
Task<Watched<WorkerAnswer>> exchange_with_worker(const WorkerEndpoint& endpoint, std::string_view method,
    std::string_view path, std::string body, WorkerWait wait);

// The answer to a turn request, read chunk by chunk as the worker writes it.
class WorkerTurnStream {
public:
    WorkerTurnStream(WorkerTurnStream&&) noexcept;
    WorkerTurnStream& operator=(WorkerTurnStream&&) noexcept;
    ~WorkerTurnStream();

    unsigned status() const;
    // The next bytes of the body, or none at its end. A read failure is the transport's message.
    Task<Watched<std::optional<std::string>>> next_chunk(WorkerWait wait);
    // The rest of a non-2xx answer as text (at most 1 MiB; what cannot be read counts as empty).
    Task<std::string> rest_as_text(WorkerWait wait);

    struct State;

private:
    friend Task<Watched<WorkerTurnStream>> open_worker_turn(const WorkerEndpoint&, std::string, WorkerWait);
    explicit WorkerTurnStream(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Posts the turn request and waits for the answer's status line and headers.
Task<Watched<WorkerTurnStream>> open_worker_turn(
    const WorkerEndpoint& endpoint, std::string body, WorkerWait wait);
