#include "mail/gmail/client.hpp"

#include "accounts/oauth.hpp"
#include "base/percent.hpp"
#include "mail/gmail/thread_id.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "platform/settings.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <stop_token>

namespace asio = boost::asio;

namespace {

constexpr std::string_view api_prefix = "/gmail/v1/users/me";

std::string call_url(const Settings& settings, const GmailCall& call)
{
    std::string url = settings.gmail_api_origin + std::string(api_prefix) + call.path;
    for (std::size_t i = 0; i < call.query.size(); ++i) {
        url += i == 0 ? '?' : '&';
        url += form_encode(call.query[i].first) + "=" + form_encode(call.query[i].second);
    }
    return url;
}

// The answer of a transfer that nobody may be waiting for any more: the transfer and its client
// own this, and the waiting side only looks at it once the channel says it is there.
using Ready = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
struct Transfer {
    std::optional<Result<HttpResponse>> answer;
    std::stop_source stop;
};

Task<void> run_transfer(std::shared_ptr<HttpClient> client, HttpRequest request,
    std::shared_ptr<Transfer> transfer, std::shared_ptr<Ready> ready)
{
    auto answer = co_await client->send(std::move(request), transfer->stop.get_token());
    transfer->answer.emplace(std::move(answer));
    ready->try_send(boost::system::error_code {});
}

}

Result<std::string> gmail_thread_path(std::string_view thread_id, std::string_view rest)
{
    if (!is_valid_thread_id(thread_id))
        return Error { "Invalid thread id." };
    // Valid ids need no escaping; encoding them all the same keeps any future id inside its segment.
    return "/threads/" + percent_encode(thread_id, [](unsigned char c) { return !is_unreserved(c); })
        + std::string(rest);
}

GmailCall list_threads_call(std::string_view query, std::int64_t max_results)
{
    return { "GET", "/threads",
        { { "q", std::string(query) }, { "maxResults", std::to_string(max_results) } }, std::nullopt };
}

Result<GmailCall> get_thread_call(std::string_view thread_id)
{
    auto path = gmail_thread_path(thread_id);
    if (!path)
        return path.error();
    return GmailCall { "GET", std::move(*path), { { "format", "full" } }, std::nullopt };
}

GmailCall list_labels_call()
{
    return { "GET", "/labels", {}, std::nullopt };
}

Result<GmailCall> modify_thread_call(std::string_view thread_id, std::string json_body)
{
    auto path = gmail_thread_path(thread_id, "/modify");
    if (!path)
        return path.error();
    return GmailCall { "POST", std::move(*path), {}, std::move(json_body) };
}

Result<GmailCall> trash_thread_call(std::string_view thread_id)
{
    auto path = gmail_thread_path(thread_id, "/trash");
    if (!path)
        return path.error();
    return GmailCall { "POST", std::move(*path), {}, "{}" };
}

GmailCall create_draft_call(std::string json_body)
{
    return { "POST", "/drafts", {}, std::move(json_body) };
}

Task<Result<HttpResponse>> send_gmail_call(
    const AppHandle& app, Secret access_token, GmailCall call, GmailCallLimits limits)
{
    HttpClientOptions options;
    options.connect_timeout = limits.connect_timeout;
    options.total_timeout = limits.total_timeout;
    options.max_body_bytes = limits.max_body_bytes;
    // The settings admit an http origin only for a loopback fake in test-hook builds.
    options.protocols = app.settings.gmail_api_origin.starts_with("http://") ? "http" : "https";
    HttpRequest request;
    request.method = call.method;
    request.url = call_url(app.settings, call);
    request.headers = { bearer_authorization(access_token) };
    if (call.json_body) {
        request.headers.push_back({ "Content-Type", "application/json" });
        request.body = std::move(*call.json_body);
    }

    // The transfer runs as a task of its own, so that a cancelled caller need not wait the second
    // libcurl takes to notice its stop token; the client goes with the transfer (send() reads its
    // settings and options by reference until the transfer ends).
    auto executor = co_await asio::this_coro::executor;
    auto client = std::make_shared<HttpClient>(app.runtime, app.settings, std::move(options));
    auto transfer = std::make_shared<Transfer>();
    auto ready = std::make_shared<Ready>(executor, 1);
    asio::co_spawn(executor, run_transfer(client, std::move(request), transfer, ready), asio::detached);
    struct StopUnlessDone {
        Transfer& transfer;
        ~StopUnlessDone() { transfer.stop.request_stop(); }
    } stop_on_exit { *transfer };
    auto [error] = co_await ready->async_receive(asio::as_tuple(asio::use_awaitable));
    if (error)
        throw boost::system::system_error(error);
    co_return std::move(*transfer->answer);
}
