#pragma once

#include "tests/fakes/scripted_http_server.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A stand-in for Gmail's threads.modify endpoint over HTTPS on 127.0.0.1. Records every call,
// answers 200 unless told otherwise for a thread, and can hold a thread's answer until released
// (to let a test act while the checker waits on Gmail). Safe from any thread.
class FakeGmailModify {
public:
    struct Call {
        std::string thread_id; // as the path carried it
        std::string path;
        std::string authorization;
        std::string content_type;
        std::string body;
    };

    FakeGmailModify(const std::string& certificate_file, const std::string& private_key_file);
    ~FakeGmailModify();

    std::string origin() const { return m_server.origin(); }
    unsigned short port() const { return m_server.port(); }

    // Later calls for `thread_id` get this status and body.
    void answer(const std::string& thread_id, int status, std::string body);
    // Later calls for `thread_id` wait in the fake until release(); wait_until_held() sees them arrive.
    void hold(const std::string& thread_id);
    bool wait_until_held(const std::string& thread_id, std::chrono::milliseconds timeout);
    void release();

    std::vector<Call> calls() const;
    // Waits until at least `count` calls arrived; false on time-out.
    bool wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    ScriptedAnswer handle(const ScriptedRequest& request);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, std::pair<int, std::string>> m_answers;
    std::set<std::string> m_held_threads;
    std::set<std::string> m_waiting_threads;
    bool m_released = false;
    std::vector<Call> m_calls;
    ScriptedHttpServer m_server; // last: its threads call handle() and must stop first
};
