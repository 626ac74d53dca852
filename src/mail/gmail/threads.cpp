#include "mail/gmail/threads.hpp"

#include "platform/app_handle.hpp"
#include "platform/settings.hpp"

#include <string_view>

namespace {

// Stored ids are checked before they get here; escaping the segment all the same means no id,
// whatever the check lets through later, can reach another Gmail method.
std::string encode_path_segment(std::string_view segment)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : segment) {
        auto byte = static_cast<unsigned char>(c);
        bool unreserved = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || c == '-' || c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

std::string modify_url(const Settings& settings, const std::string& thread_id)
{
    return settings.gmail_api_origin + "/gmail/v1/users/me/threads/" + encode_path_segment(thread_id)
        + "/modify";
}

} // namespace

Task<Result<HttpResponse>> modify_thread(const AppHandle& app, const std::string& access_token,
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
    request.headers
        = { { "Authorization", "Bearer " + access_token }, { "Content-Type", "application/json" } };
    request.body = std::move(body);
    co_return co_await client.send(std::move(request));
}
