#include "agent/tools/pending_approvals.hpp"

#include "base/locked.hpp"
#include "platform/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <system_error>
#include <unordered_map>

namespace asio = boost::asio;

// A concurrent_channel because the answer comes from the command thread; `receiver_alive` because
// try_send cannot tell a receiver that stopped waiting from one that has not started yet.
struct DecisionState {
    using Channel
        = asio::experimental::concurrent_channel<void(boost::system::error_code, ToolApprovalDecision)>;

    explicit DecisionState(Runtime& runtime)
        : channel(runtime.io().get_executor(), 1)
    { }

    Channel channel;
    std::mutex mutex;
    bool receiver_alive = true;
    bool sent = false;
};

DecisionChannel DecisionChannel::make(Runtime& runtime)
{
    auto state = std::make_shared<DecisionState>(runtime);
    return { DecisionSender(state), DecisionReceiver(state) };
}

DecisionSender::~DecisionSender()
{
    if (!m_state)
        return;
    std::lock_guard lock(m_state->mutex);
    if (!m_state->sent)
        m_state->channel.close();
}

DecisionDelivery DecisionSender::send(ToolApprovalDecision decision)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->sent || !m_state->receiver_alive)
        return DecisionDelivery::ReceiverGone;
    m_state->sent = true;
    if (!m_state->channel.try_send(boost::system::error_code {}, std::move(decision)))
        return DecisionDelivery::ReceiverGone;
    return DecisionDelivery::Delivered;
}

DecisionReceiver::~DecisionReceiver()
{
    if (!m_state)
        return;
    std::lock_guard lock(m_state->mutex);
    m_state->receiver_alive = false;
}

Task<std::variant<ToolApprovalDecision, DecisionChannelClosed>> DecisionReceiver::receive()
{
    auto [error, decision] = co_await m_state->channel.async_receive(asio::as_tuple(asio::use_awaitable));
    if (error)
        co_return DecisionChannelClosed {};
    co_return std::move(decision);
}

namespace {

using PendingTable = std::unordered_map<std::string, PendingToolApproval>;

Locked<PendingTable>& pending_table()
{
    static Locked<PendingTable> table;
    return table;
}

// std::mutex cannot be poisoned, but locking can still fail with a system error; the approval
// commands then answer with the table's own text.
template <typename Work> auto with_table(Work&& work) -> decltype(work(std::declval<PendingTable&>()))
{
    try {
        return pending_table().with(std::forward<Work>(work));
    } catch (const std::system_error&) {
        return Error { std::string(approval_state_unavailable_text) };
    }
}

} // namespace

Result<void> insert_pending_approval(std::string request_id, PendingToolApproval approval)
{
    return with_table([&](PendingTable& entries) -> Result<void> {
        entries.insert_or_assign(std::move(request_id), std::move(approval));
        return {};
    });
}

Result<std::optional<PendingToolApproval>> take_pending_approval(std::string_view request_id)
{
    return with_table([&](PendingTable& entries) -> Result<std::optional<PendingToolApproval>> {
        auto found = entries.find(std::string(request_id));
        if (found == entries.end())
            return std::optional<PendingToolApproval> {};
        std::optional<PendingToolApproval> taken(std::move(found->second));
        entries.erase(found);
        return taken;
    });
}

void PendingApprovalGuard::release()
{
    if (m_released)
        return;
    m_released = true;
    // Dropped after the lock is released: the entry's sender closes the channel as it goes.
    auto taken = take_pending_approval(m_request_id);
}
