#pragma once

#include "base/result.hpp"
#include "platform/task.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>

// One agent turn's cancel signal: a flag that moves once from false to true, with a version that
// each receiving end compares with the one it has seen. Every operation is safe from any thread.

struct CancelState;
struct CancelPair;

// The texts a wait gives when the signal was set or closed.
inline constexpr std::string_view turn_cancelled_text = "Agent turn cancelled.";
inline constexpr std::string_view cancel_channel_closed_text = "Agent turn cancellation channel closed.";

// How a wait on the signal ended: it was set (a newer version than the receiver saw), or the last
// sending end went away without setting it.
enum class CancelWait { Changed, Closed };

// The sending end. Copies share one life: when the last copy is dropped, the signal closes.
class CancelSender {
public:
    // Sets the flag (again is harmless) and wakes every waiting receiver.
    void cancel() const;

private:
    struct Life;
    friend CancelPair make_cancel_signal();
    explicit CancelSender(std::shared_ptr<Life> life)
        : m_life(std::move(life))
    { }
    std::shared_ptr<Life> m_life;
};

// The receiving end. A copy remembers the version it has seen (none at first), so a signal set
// before a wait began still ends that wait at once.
class CancelReceiver {
public:
    // True once the signal has been set: a wait would end with Changed at once.
    bool is_cancelled() const;

private:
    friend CancelPair make_cancel_signal();
    friend Task<CancelWait> wait_cancel(CancelReceiver receiver);
    explicit CancelReceiver(std::shared_ptr<CancelState> state)
        : m_state(std::move(state))
    { }
    std::shared_ptr<CancelState> m_state;
    std::uint64_t m_seen = 0;
};

struct CancelPair {
    CancelSender sender;
    CancelReceiver receiver;
};

// A new signal, not set, with its two ends.
CancelPair make_cancel_signal();

// Waits until the signal is newer than `receiver` has seen (Changed, which wins over a close) or
// closed. Honours the awaiting operation's cancellation slot, so it can lose a race (`||`).
Task<CancelWait> wait_cancel(CancelReceiver receiver);

// The text of a turn that a wait ended: "Agent turn cancelled." or "…cancellation channel closed.".
Error cancel_error(CancelWait how);

// Runs `operation` until it finishes or the signal ends the wait first, whose text it then returns.
// The operation must honour its cancellation slot (timers, sockets and channels do): `||` waits for
// the loser to finish before it completes.
template <typename T> Task<Result<T>> race_cancel(Task<Result<T>> operation, CancelReceiver receiver)
{
    using namespace boost::asio::experimental::awaitable_operators;
    auto winner = co_await (std::move(operation) || wait_cancel(std::move(receiver)));
    if (winner.index() == 0)
        co_return std::move(std::get<0>(winner));
    co_return cancel_error(std::get<1>(winner));
}
