#include "agent/turns/cancel_signal.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <mutex>
#include <vector>

namespace asio = boost::asio;

namespace {

// Asio 1.81 has no watch cell, so each wait parks on a channel of its own that a change or the
// close pokes; a concurrent_channel because the poke comes from another thread.
using Waker = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

}

struct CancelState {
    std::mutex mutex;
    std::uint64_t version = 0;
    bool closed = false;
    std::vector<std::shared_ptr<Waker>> wakers;

    // Under `mutex`: try_send only posts the waiting receive, so nothing runs inside the lock.
    void wake_all()
    {
        for (auto& waker : wakers)
            waker->try_send(boost::system::error_code {});
    }
};

struct CancelSender::Life {
    explicit Life(std::shared_ptr<CancelState> shared)
        : state(std::move(shared))
    { }
    std::shared_ptr<CancelState> state;
    ~Life()
    {
        std::lock_guard lock(state->mutex);
        state->closed = true;
        state->wake_all();
    }
};

void CancelSender::cancel() const
{
    auto& state = *m_life->state;
    std::lock_guard lock(state.mutex);
    // The flag only ever becomes true, so one version step records it; a second set changes nothing.
    if (state.version == 0) {
        state.version = 1;
        state.wake_all();
    }
}

bool CancelReceiver::is_cancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->version > m_seen;
}

CancelPair make_cancel_signal()
{
    auto state = std::make_shared<CancelState>();
    auto life = std::make_shared<CancelSender::Life>(state);
    return { CancelSender(std::move(life)), CancelReceiver(std::move(state)) };
}

namespace {

struct WakerRegistration {
    CancelState& state;
    std::shared_ptr<Waker> waker;
    ~WakerRegistration()
    {
        std::lock_guard lock(state.mutex);
        std::erase(state.wakers, waker);
    }
};

// What the state says for a receiver that saw `seen`, or nothing while it should go on waiting.
std::optional<CancelWait> outcome_for(const CancelState& state, std::uint64_t seen)
{
    if (state.version > seen)
        return CancelWait::Changed;
    if (state.closed)
        return CancelWait::Closed;
    return std::nullopt;
}

}

Task<CancelWait> wait_cancel(CancelReceiver receiver)
{
    auto& state = *receiver.m_state;
    auto waker = std::make_shared<Waker>(co_await asio::this_coro::executor, 1);
    {
        std::lock_guard lock(state.mutex);
        if (auto now = outcome_for(state, receiver.m_seen))
            co_return *now;
        state.wakers.push_back(waker);
    }
    WakerRegistration registration { state, waker };
    for (;;) {
        auto [error] = co_await waker->async_receive(asio::as_tuple(asio::use_awaitable));
        if (error)
            throw boost::system::system_error(error);
        std::lock_guard lock(state.mutex);
        if (auto now = outcome_for(state, receiver.m_seen))
            co_return *now;
    }
}

Error cancel_error(CancelWait how)
{
    return Error { std::string(
        how == CancelWait::Changed ? turn_cancelled_text : cancel_channel_closed_text) };
}
