#pragma once

#include "tests/fakes/scripted_http_server.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// A one-click unsubscribe endpoint over HTTPS on 127.0.0.1 (certificate from the test CA).
//   /status/<code>  answers <code> (302 with a Location back to /followed, which counts if reached)
//   /stall          answers only once the fake is destroyed
// Every request is recorded.
class FakeUnsubscribe {
public:
    FakeUnsubscribe(const std::string& certificate_file, const std::string& private_key_file);
    ~FakeUnsubscribe();

    std::string origin() const { return m_server.origin(); }
    std::vector<ScriptedRequest> requests() const;
    const ScriptedHttpServer& server() const { return m_server; }

private:
    ScriptedAnswer handle(const ScriptedRequest& request);

    mutable std::mutex m_mutex;
    std::condition_variable m_stopping;
    bool m_stopped = false;
    std::vector<ScriptedRequest> m_requests;
    ScriptedHttpServer m_server; // last: its threads call handle() and must stop first
};
