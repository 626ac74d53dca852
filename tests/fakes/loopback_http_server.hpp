#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One request as the fake received it.
struct FakeRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    bool has_header(std::string_view name) const;
    std::string header(std::string_view name) const; // "" when absent; names compared case-insensitively
};

// What the fake answers; `hold` delays the answer (a stalled server), `chunked` sends no length.
struct FakeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds hold { 0 };
    bool chunked = false;
};

// An HTTP/1.1 server on 127.0.0.1 with a port the system picks, served by its own threads until
// it is destroyed. The handler runs on those threads, one call per request.
class LoopbackHttpServer {
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    explicit LoopbackHttpServer(Handler handler, unsigned short port = 0);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    unsigned short port() const;
    std::string origin() const; // "http://127.0.0.1:<port>"

private:
    struct State;
    std::unique_ptr<State> m_state;
};
