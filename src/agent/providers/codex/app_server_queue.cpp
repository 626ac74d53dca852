/*
 * Passes entries from a pushing task to a popping one, holding the pusher back by bytes as well as
 * by count. A push reserves its bytes under the mutex, then sends into the bounded channel; a pop
 * gives the bytes back and wakes a push waiting for room. A failed send returns its reservation.
 */
#include "agent/providers/codex/app_server_queue.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

AppServerQueue::AppServerQueue(const asio::any_io_executor& executor)
    : m_entries(executor, app_server_queue_capacity)
    , m_room(executor, 1)
{ }

bool AppServerQueue::try_reserve(std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    // With 30 MiB held, a 2 MiB line just fits and a 3 MiB line waits.
    if (m_bytes > 0 && m_bytes + bytes > app_server_queue_byte_limit)
        return false;
    m_bytes += bytes;
    return true;
}

void AppServerQueue::release(std::size_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_bytes -= bytes;
    }
    // One pending wake-up is enough: the push looks at the count again either way.
    (void)m_room.try_send(boost::system::error_code {});
}

Task<bool> AppServerQueue::push(AppServerLine line)
{
    while (!try_reserve(line.bytes)) {
        if (m_closed)
            co_return false;
        // A wake-up sent between the failed reservation and this wait stays in the channel's one
        // slot, so it is not lost.
        auto [closed] = co_await m_room.async_receive(asio::as_tuple(asio::use_awaitable));
        if (closed)
            co_return false;
    }
    // Noted before the move below, since a failed send must give back the same count.
    auto bytes = line.bytes;
    auto [error] = co_await m_entries.async_send(
        boost::system::error_code {}, std::move(line), asio::as_tuple(asio::use_awaitable));
    if (error) {
        release(bytes);
        co_return false;
    }
    co_return true;
}

Task<AppServerLine> AppServerQueue::pop()
{
    auto [error, line] = co_await m_entries.async_receive(asio::as_tuple(asio::use_awaitable));
    if (error)
        co_return AppServerLine {};
    release(line.bytes);
    co_return std::move(line);
}

void AppServerQueue::close()
{
    m_closed = true;
    m_entries.close();
    m_entries.cancel();
    m_room.close();
    m_room.cancel();
}

std::size_t AppServerQueue::queued_bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}
