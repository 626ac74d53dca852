#include "commands/invocation.hpp"

#include "commands/reply.hpp"

#include <atomic>
#include <cassert>

struct ReplyChannel::State {
    Deliver deliver;
    std::atomic<bool> answered = false;
};

ReplyChannel::ReplyChannel(Deliver deliver)
    : m_state(std::make_shared<State>(std::move(deliver)))
{ }

void ReplyChannel::resolve(std::string json_text) const
{
    send(CommandReply { .ok = true, .json = std::move(json_text) });
}

void ReplyChannel::reject(const std::string& message) const
{
    send(CommandReply { .ok = false, .json = json_value_from_text(message) });
}

void ReplyChannel::reject(const Error& error) const
{
    send(CommandReply { .ok = false, .json = json_value_from_text(error.message), .kind = error.kind });
}

void ReplyChannel::send(CommandReply reply) const
{
    // The exchange makes "first answer wins" hold across threads. A second answer is a bug of ours
    // (an adapter answering twice); release builds drop it so the page still sees one answer.
    bool already_answered = m_state->answered.exchange(true, std::memory_order_acq_rel);
    assert(!already_answered && "a page call is answered exactly once");
    if (already_answered)
        return;
    m_state->deliver(std::move(reply));
}

bool ReplyChannel::answered() const
{
    return m_state->answered.load(std::memory_order_acquire);
}
