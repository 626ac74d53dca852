#pragma once

#include "tests/fakes/scripted_http_server.hpp"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// An image server on 127.0.0.1 (plain HTTP) for the remote-image tests. Built-in paths:
//   /png                a small PNG with Content-Type image/png
//   /status/<code>      an empty answer with that status
//   /redirect?to=<url>  302 to <url> (not escaped: tests pass plain URLs)
//   /chunked-endless    an endless chunked body that starts like a PNG
//   /slow               /png, 150 ms later (to see how many fetches run at once)
// and any path a test registers with serve().
class FakeImages {
public:
    FakeImages();

    std::string origin() const { return m_server.origin(); }
    unsigned short port() const { return m_server.port(); }
    void serve(const std::string& path, ScriptedAnswer answer);

    const ScriptedHttpServer& server() const { return m_server; }
    std::vector<ScriptedRequest> requests();
    static std::string png_bytes();

private:
    ScriptedAnswer handle(const ScriptedRequest& request);

    std::mutex m_mutex;
    std::map<std::string, ScriptedAnswer> m_routes;
    std::vector<ScriptedRequest> m_requests;
    ScriptedHttpServer m_server; // last: its threads call handle() and must stop first
};
