#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One request as a scripted fake received it.
struct ScriptedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string header(const std::string& name) const; // "" when absent; case-insensitive
    bool has_header(const std::string& name) const;
};

// One piece of a timed answer: written after `delay`, as one chunk.
struct ScriptedChunk {
    std::chrono::milliseconds delay { 0 };
    std::string bytes;
};

// How a scripted fake answers one request.
struct ScriptedAnswer {
    // Timed: `chunks` one after another, then the end, or (with `hang`) nothing more until the
    // client closes or the server stops. EndlessChunked: 64 KiB chunks, each starting with `body`.
    enum class Body { Fixed, Chunked, EndlessChunked, Timed };

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Body body_kind = Body::Fixed;
    // Fixed bodies: the Content-Length announced (default: the body's size). A larger number with a
    // short body lets a test see whether the client waits for bytes it should have refused.
    std::optional<std::size_t> announced_length;
    std::vector<ScriptedChunk> chunks;
    bool hang = false;
};

// An HTTP/1.1 server on 127.0.0.1 (plain or TLS) for the mail-services tests: one thread per
// connection, a handler that may block (to hold an answer), and counters of what went over the
// wire. Lives on its own threads until destroyed.
class ScriptedHttpServer {
public:
    using Handler = std::function<ScriptedAnswer(const ScriptedRequest&)>;

    struct Tls {
        std::string certificate_file; // PEM chain
        std::string private_key_file;
    };

    explicit ScriptedHttpServer(Handler handler, std::optional<Tls> tls = std::nullopt);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    unsigned short port() const;
    std::string origin() const; // "http(s)://127.0.0.1:<port>"

    std::size_t accepted_connections() const;
    std::size_t body_bytes_sent() const; // over all answers, counted as they were written
    std::size_t answers_in_progress_peak() const; // most handler calls running at once

private:
    struct State;
    std::unique_ptr<State> m_state;
};
