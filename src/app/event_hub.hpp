#pragma once

#include "platform/event_sink.hpp"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class PageScriptQueue;

// The page's event listeners and the broadcast of the core's events to them ("plugin:event|listen").
// An event reaches only the listeners registered for its name; a page load forgets the listeners of
// the page before it. Callable from any thread: one lock orders registrations and emits, and every
// delivery goes through the page's one script queue, after the replies queued before it.
class EventHub final : public EventSink {
public:
    explicit EventHub(PageScriptQueue& queue);

    // Registers the page's callback `handler` (of page load `page`) for `event`; the listener's id.
    std::uint64_t listen(std::uint64_t page, std::string event, std::uint64_t handler);
    // Removes listener `event_id` of `event`; an unknown one is no error (it may have been forgotten).
    void unlisten(std::string_view event, std::uint64_t event_id);
    // GTK thread, when a new page commits.
    void forget_listeners();

    void emit(std::string name, std::string payload_json) override;

private:
    struct Listener {
        std::string event;
        std::uint64_t id;
        std::uint64_t page;
        std::uint64_t handler;
    };

    PageScriptQueue& m_queue;
    std::mutex m_mutex;
    std::vector<Listener> m_listeners; // guarded by m_mutex
    std::uint64_t m_next_id = 1; // guarded by m_mutex
};
