#pragma once

#include "base/result.hpp"
#include "platform/runtime.hpp"
#include "platform/secret.hpp"
#include "platform/settings.hpp"
#include "platform/task.hpp"

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

struct HttpHeader {
    std::string name, value;
};

// "Authorization: Bearer <token>": the one place a bearer token is copied out of its Secret.
HttpHeader bearer_authorization(const Secret& token);

struct HttpRequest {
    std::string method = "GET"; // GET, POST ...
    std::string url; // already validated by the caller
    std::vector<HttpHeader> headers; // e.g. Authorization, Content-Type
    std::string body; // raw body (form or JSON text)
    std::optional<std::chrono::milliseconds> total_timeout; // overrides the client's
};

struct HttpResponse {
    long status = 0;
    std::vector<HttpHeader> headers; // of the FINAL response only (reset at every "HTTP/" status line)
    std::string body;
    std::string header(std::string_view name) const; // first match, case-insensitive, "" when none
};

// 200 to 299: the request succeeded.
inline bool is_success_status(long status)
{
    return status >= 200 && status <= 299;
}

struct HttpClientOptions {
    std::chrono::milliseconds connect_timeout { 10'000 };
    std::chrono::milliseconds total_timeout { 30'000 };
    // Ends a transfer that moves fewer than `bytes_per_second` for `period` (waiting for the
    // answer included): a server that accepts and then trickles or stays silent.
    struct LowSpeedLimit {
        long bytes_per_second;
        std::chrono::seconds period;
    };
    std::optional<LowSpeedLimit> low_speed;
    // Counted in the write callback; past it the transfer aborts and the result is
    // Error{too_large_message}.
    std::size_t max_body_bytes = 1 << 20;
    std::string too_large_message = "response too large";
    int max_redirects = 0; // 0: never follow
    std::string protocols = "https"; // CURLOPT_PROTOCOLS_STR / REDIR_PROTOCOLS_STR
    std::optional<std::string> user_agent; // none: libcurl sends no User-Agent
    // Called for EVERY connection attempt (each redirect hop, each happy-eyeballs try) with the
    // address about to be connected (CURLOPT_OPENSOCKETFUNCTION). false refuses it and the request
    // fails with Error{"blocked address"}.
    std::function<bool(const sockaddr*, socklen_t)> connect_filter;
    // Called once the FINAL response's headers are complete, before any body byte; an Error aborts
    // the transfer with that message (used to refuse a status or an announced length early).
    std::function<Result<void>(long status, const std::vector<HttpHeader>&)> on_headers;
    // Receives body bytes as they arrive instead of collecting them in HttpResponse::body
    // (max_body_bytes still counts them); an Error aborts with that message.
    std::function<Result<void>(std::string_view chunk)> on_body;
};

// One HTTPS client on libcurl: one easy handle per request, run on the Runtime's network pool.
// TLS is always verified, no proxy, no cookies, no netrc; error texts never carry bodies,
// headers or tokens.
class HttpClient {
public:
    HttpClient(Runtime& runtime, const Settings& settings, HttpClientOptions options);
    Task<Result<HttpResponse>> send(HttpRequest request, std::stop_token cancel = {}) const;

private:
    Runtime& m_runtime;
    const Settings& m_settings;
    HttpClientOptions m_options;
};

// libcurl's process-wide set-up: call it from main() before any thread starts. Later calls do nothing.
void http_client_global_init();
