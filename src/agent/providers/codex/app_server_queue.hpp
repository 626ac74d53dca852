#pragma once

#include "base/json_limits.hpp"
#include "platform/task.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <mutex>

// One entry of the child's output as the reader hands it to the turn, in arrival order.
struct AppServerLine {
    enum class Kind {
        Value, // a line parsed into `value`
        Refused, // a line past the JSON limits, never built
        Ended, // the output ended; the queue's last entry
    };
    Kind kind = Kind::Ended;
    nlohmann::json value;
    // The length of the line, counted against the queue's byte bound while it waits.
    std::size_t bytes = 0;
};

inline constexpr std::size_t app_server_queue_capacity = 256;
inline constexpr std::size_t app_server_queue_byte_limit = 32 << 20;
// A line alone in the queue always fits, so a long line never waits for ever.
static_assert(max_json_text_bytes <= app_server_queue_byte_limit);

// The entries the turn has not read yet, bounded in count and in the bytes of their lines: while a
// tool waits for the user's answer, a child that keeps writing waits in its pipe instead of filling
// memory. One task pushes, one pops; both on the run time, from any thread.
class AppServerQueue {
public:
    explicit AppServerQueue(const boost::asio::any_io_executor& executor);

    // Queues one entry, waiting while the queue holds `capacity` entries or the entry's bytes would
    // pass the limit (an entry meeting an empty queue always goes in). False once the queue is closed.
    Task<bool> push(AppServerLine line);

    // The next entry, waiting for one; Ended once the queue is closed. A wait cut short (a `||` that
    // another branch won) takes nothing out of the queue.
    Task<AppServerLine> pop();

    // Ends every pending and later push and pop: the turn reads no more.
    void close();

    // The bytes of the entries pushed and not yet popped.
    std::size_t queued_bytes() const;

private:
    bool try_reserve(std::size_t bytes);
    void release(std::size_t bytes);

    using Channel
        = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, AppServerLine)>;
    // Told each time a pop frees bytes, so that a push waiting for room looks again.
    using Wakeup = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

    Channel m_entries;
    Wakeup m_room;
    mutable std::mutex m_mutex;
    std::size_t m_bytes = 0;
    std::atomic<bool> m_closed { false };
};
