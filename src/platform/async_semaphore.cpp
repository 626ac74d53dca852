#include "platform/async_semaphore.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

bool AsyncSemaphore::try_take()
{
    std::lock_guard lock(m_mutex);
    if (m_free == 0)
        return false;
    --m_free;
    return true;
}

Task<AsyncSemaphore::Slot> AsyncSemaphore::acquire()
{
    // A waiting task looks again every few milliseconds on its own timer. Nothing completes it from
    // the thread that frees a slot, so it only ever resumes on its own executor, and a `||` that
    // cancels the wait meets only the timer.
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!try_take()) {
        timer.expires_after(recheck_interval);
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return Slot(*this);
}

void AsyncSemaphore::release()
{
    std::lock_guard lock(m_mutex);
    ++m_free;
}
