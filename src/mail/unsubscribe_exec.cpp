#include "mail/unsubscribe_exec.hpp"

#include "base/ascii.hpp"
#include "base/percent.hpp"
#include "mail/mail_fetch.hpp"
#include "mail/net/http_status.hpp"
#include "platform/app_handle.hpp"
#include "platform/http_client.hpp"
#include "platform/link_opener.hpp"
#include "platform/settings.hpp"
#include "platform/test_env.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace {

std::chrono::milliseconds post_timeout()
{
    constexpr std::chrono::milliseconds timeout { 30'000 };
    return TEST_TUNABLE_MILLIS("TALLOWMERE_TEST_UNSUBSCRIBE_TIMEOUT_MS", timeout);
}

Task<Result<void>> send_one_click_post(const AppHandle& app, const Url& url)
{
    std::optional<long> status;
    HttpClientOptions options = mail_fetch_options(app.settings);
    options.total_timeout = post_timeout();
    options.max_redirects = 0; // a 3xx already counts as done; following it would only add hosts
    options.protocols = "https";
    options.user_agent = "Tallowmere/0.1";
    // The status is all we need; stopping at the headers means the sender's body is never read.
    options.on_headers = [&status](long code, const std::vector<HttpHeader>&) -> Result<void> {
        status = code;
        return Error { "answer received" };
    };
    HttpClient client(app.runtime, app.settings, std::move(options));
    HttpRequest request;
    request.method = "POST";
    request.url = url.href();
    request.headers = { { "Content-Type", "application/x-www-form-urlencoded" } };
    request.body = "List-Unsubscribe=One-Click";
    auto response = co_await client.send(std::move(request));
    // Without a status no answer arrived, so the transfer itself failed (on_headers always aborts).
    if (!status)
        co_return Error { "Could not approve unsubscribe: " + response.error().message };
    if (*status >= 200 && *status <= 399)
        co_return Result<void> {};
    co_return Error { "Unsubscribe request failed with HTTP " + std::to_string(*status) + " "
        + std::string(reason_phrase(*status)) + "." };
}

} // namespace

Result<Url> validate_unsubscribe_url(std::string_view text)
{
    auto url = parse_url(text);
    if (!url)
        return Error { "create_unsubscribe requires a valid unsubscribeUrl." };
    bool safe_https = url->scheme == "https" && url->host && !url->host->empty() && url->username.empty()
        && url->password.empty();
    bool safe_mailto = url->scheme == "mailto" && url->path.find('@') != std::string::npos;
    if (!safe_https && !safe_mailto)
        return Error { "create_unsubscribe requires a safe https:// or mailto: unsubscribeUrl." };
    return url;
}

Result<std::string> safe_mailto_href(const Url& mailto)
{
    // Some mail programs decode the address before they look for "?": a "%3F" there would start
    // fields (attach=...) that the query rules below never saw.
    auto address = percent_decode(mailto.path);
    auto unsafe = [](unsigned char c) { return c <= ' ' || c == 0x7f || c == '?' || c == '#' || c == '%'; };
    if (std::ranges::any_of(address, unsafe))
        return Error { "Not allowed to open a mailto: link whose address holds ?, #, % or blanks" };
    std::string href = "mailto:" + mailto.path;
    std::string kept;
    // value_or() gives a copy: keep it, so the pieces looked at below point into live text.
    const std::string query_text = mailto.query.value_or("");
    std::string_view query = query_text;
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view {} : query.substr(amp + 1);
        auto equals = pair.find('=');
        auto key = ascii_lower(percent_decode(pair.substr(0, equals)));
        if (key != "subject" && key != "body")
            continue;
        kept += kept.empty() ? "?" : "&";
        kept += key;
        if (equals != std::string_view::npos)
            kept += std::string(pair.substr(equals));
    }
    return href + kept;
}

Task<Result<void>> execute_unsubscribe(const AppHandle& app, const Url& url, std::string_view action)
{
    if (action == "one_click_post")
        co_return co_await send_one_click_post(app, url);
    if (action == "open_url") {
        auto href = url.scheme == "mailto" ? safe_mailto_href(url) : Result<std::string>(url.href());
        if (!href)
            co_return href.error();
        co_return app.opener.open(*href);
    }
    co_return Error { "Unknown unsubscribe action: " + std::string(action) };
}
