/*
 * Sends whole messages down a child's input pipe, using a one-slot channel as an async lock.
 * Writing and closing both fill the slot first and then build a LockHeld, whose destructor empties
 * it on each way out. Waiters are suspended rather than blocking a thread.
 */
#include "agent/turns/app_server_stdin.hpp"

#include "platform/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace asio = boost::asio;

namespace {

// An async lock: a send takes it (waiting while the one slot is full), a receive frees it. The
// channel is concurrent because the turn and a cancel write from different threads.
using WriteLock = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

}

struct AppServerStdinState {
    AppServerStdinState(Runtime& runtime, int fd)
        : pipe(runtime.io(), fd)
        , lock(runtime.io().get_executor(), 1)
    { }
    asio::posix::stream_descriptor pipe;
    WriteLock lock;
};

AppServerStdin::AppServerStdin(Runtime& runtime, int fd)
    : m_state(std::make_unique<AppServerStdinState>(runtime, fd))
{ }

AppServerStdin::~AppServerStdin() = default;

namespace {

// Build it only after async_send has completed; sooner, its destructor could empty a slot that
// another writer filled.
struct LockHeld {
    WriteLock& lock;
    ~LockHeld()
    {
        lock.try_receive([](boost::system::error_code) {});
    }
};

}

// The bytes are only viewed, so the caller keeps them alive until the task ends; cancel_agent_turn
// passes a temporary that lives through its co_await.
Task<Result<void>> AppServerStdin::write_message(std::string_view bytes)
{
    co_await m_state->lock.async_send(boost::system::error_code {}, asio::use_awaitable);
    LockHeld held { m_state->lock };
    auto [error, written] = co_await asio::async_write(
        m_state->pipe, asio::buffer(bytes.data(), bytes.size()), asio::as_tuple(asio::use_awaitable));
    if (error)
        co_return Error { "Codex app-server write failed: " + error.message() };
    if (written != bytes.size())
        co_return Error { "Codex app-server write failed: short write" };
    co_return Result<void> {};
}

Task<void> AppServerStdin::close()
{
    co_await m_state->lock.async_send(boost::system::error_code {}, asio::use_awaitable);
    LockHeld held { m_state->lock };
    // The error overload keeps a failed close from throwing; its code is dropped.
    boost::system::error_code ignored;
    m_state->pipe.close(ignored);
}
