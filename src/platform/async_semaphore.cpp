#include "platform/async_semaphore.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace asio = boost::asio;

Task<AsyncSemaphore::Slot> AsyncSemaphore::acquire()
{
    auto executor = co_await asio::this_coro::executor;
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this, executor](auto handler) {
            std::unique_lock lock(m_mutex);
            if (m_free > 0) {
                --m_free;
                lock.unlock();
                asio::post(executor, std::move(handler));
                return;
            }
            // std::function wants a copyable callable; the coroutine's handler is move-only.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            m_waiters.push_back([executor, shared] { asio::post(executor, [shared] { (*shared)(); }); });
        },
        asio::use_awaitable);
    co_return Slot(*this);
}

void AsyncSemaphore::release()
{
    std::function<void()> next;
    {
        std::lock_guard lock(m_mutex);
        if (m_waiters.empty()) {
            ++m_free;
            return;
        }
        // The slot passes straight to the first waiter, so the count stays as it is.
        next = std::move(m_waiters.front());
        m_waiters.pop_front();
    }
    next();
}
