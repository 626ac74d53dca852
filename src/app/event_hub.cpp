/*
 * Keeps the registered listeners and turns an emitted event into one callback script for each
 * listener of that name, pushed to the page's script queue. The id that listen returns is the one
 * unlisten takes and each delivered message carries.
 */
#include "app/event_hub.hpp"

#include "app/page_script_queue.hpp"
#include "app/page_scripts.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

EventHub::EventHub(PageScriptQueue& queue)
    : m_queue(queue)
{ }

std::uint64_t EventHub::listen(std::uint64_t page, std::string event, std::uint64_t handler)
{
    std::lock_guard lock(m_mutex);
    // Ids are not reset when listeners are forgotten, so a late unlisten from an earlier page
    // cannot hit a listener of the new one.
    auto id = m_next_id++;
    m_listeners.push_back({ std::move(event), id, page, handler });
    return id;
}

void EventHub::unlisten(std::string_view event, std::uint64_t event_id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_listeners,
        [&](const Listener& listener) { return listener.id == event_id && listener.event == event; });
}

void EventHub::forget_listeners()
{
    std::lock_guard lock(m_mutex);
    m_listeners.clear();
}

void EventHub::emit(std::string name, std::string payload_json)
{
    // All deliveries of one batch run as one script: a payload that is not JSON would break the
    // answers and events around it, so it stops here.
    if (!nlohmann::json::accept(payload_json)) {
        std::fprintf(stderr, "tallowmere: dropped event %s: its payload is not JSON\n",
            nlohmann::json(name).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace).c_str());
        return;
    }
    auto quoted_name = nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    // Held over the whole loop, so the deliveries of two concurrent emits do not mix.
    std::lock_guard lock(m_mutex);
    for (const auto& listener : m_listeners) {
        if (listener.event != name)
            continue;
        // The payload goes in as the text it came as, which keeps its key order.
        std::string message = "{\"event\":" + quoted_name + ",\"id\":" + std::to_string(listener.id)
            + ",\"payload\":" + payload_json + "}";
        m_queue.push(callback_script(listener.page, listener.handler, message));
    }
}
