#pragma once

#include "tests/fakes/scripted_http_server.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// A stand-in for the local agent worker on 127.0.0.1: each path answers from its script (a fixed
// answer, timed chunks of lines, or a hang), and every request is kept byte for byte.
class FakeWorker {
public:
    using Route = std::function<ScriptedAnswer(const ScriptedRequest&)>;

    FakeWorker();
    ~FakeWorker();
    FakeWorker(const FakeWorker&) = delete;
    FakeWorker& operator=(const FakeWorker&) = delete;

    std::uint16_t port() const;
    // Answers `path` so from now on; a path without a route answers 404.
    void on(const std::string& path, Route route);
    // The requests received, in order; only those to `path` when one is given.
    std::vector<ScriptedRequest> requests(std::string_view path = {}) const;

    // An answer that never comes: the handler waits until the fake goes.
    ScriptedAnswer hang();
    // A 200 stream of `chunks`, each after its delay; `hang` keeps it open after the last.
    static ScriptedAnswer stream(std::vector<ScriptedChunk> chunks, bool hang = false);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_closing_changed;
    bool m_closing = false;
    std::map<std::string, Route> m_routes;
    std::vector<ScriptedRequest> m_requests;
    std::unique_ptr<ScriptedHttpServer> m_server;
};
