#include "mail/gmail/threads.hpp"

#include "base/percent.hpp"
#include "platform/app_handle.hpp"
#include "platform/settings.hpp"

namespace {

std::string modify_url(const Settings& settings, const std::string& thread_id)
{
    return settings.gmail_api_origin
        + "/gmail/v1/users/me/threads/"
        // Stored ids are checked before they get here; escaping the segment all the same means no id,
        // whatever the check lets through later, can reach another Gmail method.
        + percent_encode(thread_id, [](unsigned char c) { return !is_unreserved(c); }) + "/modify";
}

} // namespace

Task<Result<HttpResponse>> modify_thread(const AppHandle& app, const Secret& access_token,
    const std::string& thread_id, std::string body, std::chrono::milliseconds timeout)
{
    HttpClientOptions options;
    options.total_timeout = timeout;
    // The settings admit an http origin only for a loopback fake in test-hook builds.
    options.protocols = app.settings.gmail_api_origin.starts_with("http://") ? "http" : "https";
    HttpClient client(app.runtime, app.settings, std::move(options));
    HttpRequest request;
    request.method = "POST";
    request.url = modify_url(app.settings, thread_id);
    request.headers = { bearer_authorization(access_token), { "Content-Type", "application/json" } };
    request.body = std::move(body);
    co_return co_await client.send(std::move(request));
}
