#pragma once

#include "base/result.hpp"
#include "platform/http_client.hpp"
#include "platform/secret.hpp"
#include "platform/task.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct AppHandle;

// The signed-in user's Gmail REST API at the settings' origin: one call per request, nothing kept.

// One call: a method, a path below "/gmail/v1/users/me" (it begins with "/"), query pairs in
// order (form-encoded when sent) and a JSON body, sent with Content-Type application/json.
struct GmailCall {
    std::string method = "GET";
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
    std::optional<std::string> json_body;
};

// What one call may take: connecting, the whole exchange, and the answer's size.
struct GmailCallLimits {
    std::chrono::milliseconds connect_timeout { 10'000 };
    std::chrono::milliseconds total_timeout { 60'000 };
    std::size_t max_body_bytes = 16u << 20;
};

// "Invalid thread id." unless `thread_id` is 1–128 ASCII letters or digits: the id shapes a path
// sent with the user's token, so it is refused rather than only escaped.
Result<std::string> gmail_thread_path(std::string_view thread_id, std::string_view rest = "");

GmailCall list_threads_call(std::string_view query, std::int64_t max_results);
Result<GmailCall> get_thread_call(std::string_view thread_id);
GmailCall list_labels_call();
Result<GmailCall> modify_thread_call(std::string_view thread_id, std::string json_body);
Result<GmailCall> trash_thread_call(std::string_view thread_id);
GmailCall create_draft_call(std::string json_body);

// Sends `call` with the bearer token; any answer, 2xx or not, is a response, only a failed
// exchange is an error (the HTTP client's text). The call honours its cancellation slot at once:
// a lost race leaves the transfer to wind down alone on the blocking pool.
Task<Result<HttpResponse>> send_gmail_call(
    const AppHandle& app, Secret access_token, GmailCall call, GmailCallLimits limits);
