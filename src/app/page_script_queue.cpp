#include "app/page_script_queue.hpp"

#include <utility>

PageScriptQueue::PageScriptQueue(Wake wake)
    : m_wake(std::move(wake))
{ }

void PageScriptQueue::push(std::string_view script)
{
    bool was_empty;
    {
        std::lock_guard lock(m_mutex);
        was_empty = m_pending.empty();
        m_pending.append(script);
        m_pending.push_back('\n');
    }
    // One wake per batch: the GTK thread takes everything queued up to then in one go.
    if (was_empty)
        m_wake();
}

std::string PageScriptQueue::take_pending()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_pending, {});
}
