#pragma once

#include "base/result.hpp"
#include "platform/http_client.hpp"
#include "platform/secret.hpp"
#include "platform/task.hpp"

#include <chrono>
#include <string>

struct AppHandle;

// users.threads.modify on the Gmail API at the settings' origin: `body` is the JSON request
// (e.g. {"addLabelIds":["INBOX"]}). Any answer, 2xx or not, is a response; only a failed exchange
// is an error.
Task<Result<HttpResponse>> modify_thread(const AppHandle& app, const Secret& access_token,
    const std::string& thread_id, std::string body, std::chrono::milliseconds timeout);
