#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

// The one ordered way from any thread to the page: replies, events and channel messages are queued
// here as scripts and run on the GTK thread in the order they were queued, so an event never
// overtakes a reply sent before it. Callable from any thread; take_pending() belongs to the GTK thread.
class PageScriptQueue {
public:
    // Called on the queuing thread whenever the queue turns non-empty; it must arrange for
    // take_pending() to run on the GTK thread.
    using Wake = std::function<void()>;

    explicit PageScriptQueue(Wake wake);

    void push(std::string_view script);

    // Everything queued so far as one script, oldest first ("" when nothing is queued).
    std::string take_pending();

private:
    Wake m_wake;
    std::mutex m_mutex;
    std::string m_pending; // guarded by m_mutex
};
