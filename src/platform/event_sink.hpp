#pragma once

#include <string>

// Broadcasts a named event to the page. Callable from any thread; events reach the page in the
// order of the calls (per calling thread) and after the replies sent before them.
class EventSink {
public:
    virtual ~EventSink() = default;
    // `payload_json` is the event's payload as JSON text (the caller chooses key order).
    virtual void emit(std::string name, std::string payload_json) = 0;
};
