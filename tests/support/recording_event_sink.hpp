/*
 * Records events from any thread and lets a test block until the ones it expects have come. emit()
 * appends under the mutex and wakes the waiters, which then check their condition again over the
 * whole list. Events are not removed, so a wait also succeeds on what came before it began.
 */
#pragma once

#include "platform/event_sink.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct RecordedEvent {
    std::string name;
    std::string payload;
    bool operator==(const RecordedEvent&) const = default;
};

// Keeps every event emitted, in order, from any thread.
class RecordingEventSink final : public EventSink {
public:
    void emit(std::string name, std::string payload_json) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({ std::move(name), std::move(payload_json) });
        m_changed.notify_all();
    }
    // Waits until `count` events have arrived; false at the deadline.
    bool wait_for(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        // The count is of all events since the sink was made: after two events, waiting for one
        // more means wait_for(3).
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] { return m_events.size() >= count; });
    }
    // Waits until an event payload has this `type` (and, when given, this `chatId`); false at the deadline.
    bool wait_for_event(std::string_view type, std::string_view chat_id = {},
        std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        // The search is over the raw payload text, so it finds only compact JSON: "type":"done"
        // matches, the same member with a space after the colon does not.
        std::string type_member = "\"type\":\"" + std::string(type) + "\"";
        std::string chat_member = "\"chatId\":\"" + std::string(chat_id) + "\"";
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] {
            for (const auto& event : m_events) {
                // Both members must be in the same event; an empty chat_id accepts any chat.
                if (event.payload.find(type_member) != std::string::npos
                    && (chat_id.empty() || event.payload.find(chat_member) != std::string::npos))
                    return true;
            }
            return false;
        });
    }
    std::vector<RecordedEvent> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
};
