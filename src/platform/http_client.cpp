/*
 * Runs one HTTP request to its end on a libcurl easy handle, blocking a network pool thread while
 * the calling coroutine waits. perform() sets up the handle and a Transfer, which the callbacks
 * share: they collect headers, count and deliver the body, watch for cancellation and open
 * sockets. A callback can only tell libcurl to stop, so it leaves its reason in the Transfer, and
 * perform() turns that into the Error once libcurl has returned.
 */
#include "platform/http_client.hpp"

#include "base/ascii.hpp"
#include "base/owned.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

using CurlEasy = Owned<CURL, curl_easy_cleanup>;
using CurlList = Owned<curl_slist, curl_slist_free_all>;

bool has_line_break(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Takes line ends off the back only, so the bare "\r\n" that closes a header block becomes empty.
std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty()
        && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The state one transfer shares with libcurl's callbacks (all of them run on the calling thread).
struct Transfer {
    const HttpClientOptions& options;
    std::stop_token cancel;
    CURL* easy = nullptr;
    HttpResponse response;
    std::size_t body_bytes = 0;
    bool headers_reported = false;
    // Kept apart from abort_reason because a refused address need not end the request: libcurl may
    // have another one to try.
    bool refused_address = false;
    // Set by a callback just before it stops the transfer; libcurl's own result code would not say
    // why.
    std::optional<Error> abort_reason;

    // Reports the final headers once; false when the caller's check refused them.
    bool report_headers()
    {
        if (headers_reported)
            return true;
        // Marked before the check runs, so that the header callback, the body callback and the end
        // of perform() can all call this and the caller is still asked once.
        headers_reported = true;
        if (!options.on_headers)
            return true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        auto verdict = options.on_headers(status, response.headers);
        if (!verdict) {
            abort_reason = verdict.error();
            return false;
        }
        return true;
    }

    // A blank line ends one response's headers; it is the final one unless it is informational
    // (1xx) or a redirect that libcurl is about to follow.
    bool is_final_header_block() const
    {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200)
            return false;
        // With max_redirects at 0 a 302 is itself the final response and is reported; with 3 and a
        // Location header it is passed over, and the next response's headers are awaited.
        bool followed_redirect = options.max_redirects > 0 && status >= 300 && status < 400
            && !response.header("Location").empty();
        return !followed_redirect;
    }
};

// libcurl calls this for each header line, status lines and the closing blank line included. Any
// return value other than the line's full size makes it abort the transfer.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // Redirect hops and 1xx answers each start with a status line of their own; clearing here
        // keeps their headers out of the final response.
        transfer.response.headers.clear();
        return line.size();
    }
    auto content = trim_blanks(line);
    if (content.empty()) {
        if (transfer.is_final_header_block() && !transfer.report_headers())
            return 0;
        return line.size();
    }
    auto colon = content.find(':');
    if (colon != std::string_view::npos) {
        transfer.response.headers.push_back(
            { std::string(content.substr(0, colon)), std::string(trim_blanks(content.substr(colon + 1))) });
    }
    return line.size();
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view chunk(data, size * count);
    // Makes sure the caller has accepted the headers before it sees a body byte.
    if (!transfer.report_headers())
        return CURL_WRITEFUNC_ERROR;
    // The sum body_bytes + chunk could overflow, but this difference cannot wrap, because
    // body_bytes never passes the limit. With a limit of 100 and 90 counted, a chunk of 10 is
    // taken and one of 11 aborts before any of it is delivered.
    if (chunk.size() > transfer.options.max_body_bytes - transfer.body_bytes) {
        transfer.abort_reason = Error { transfer.options.too_large_message };
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.body_bytes += chunk.size();
    if (transfer.options.on_body) {
        auto accepted = transfer.options.on_body(chunk);
        if (!accepted) {
            transfer.abort_reason = accepted.error();
            return CURL_WRITEFUNC_ERROR;
        }
    } else {
        transfer.response.body.append(chunk);
    }
    return chunk.size();
}

// libcurl calls this regularly, also while no data moves, so a cancelled request ends without
// waiting for the server. A nonzero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.cancel.stop_requested()) {
        transfer.abort_reason = Error { "request cancelled" };
        return 1;
    }
    return 0;
}

// Every socket of ours is opened here: CLOEXEC always, and the caller's address filter sees each
// attempt, redirect hops and happy-eyeballs tries included.
curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.options.connect_filter
        && !transfer.options.connect_filter(&address->addr, static_cast<socklen_t>(address->addrlen))) {
        // CURL_SOCKET_BAD fails this attempt only. perform() reads the flag later to tell a
        // refusal from an ordinary connection failure.
        transfer.refused_address = true;
        return CURL_SOCKET_BAD;
    }
    int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

Result<CurlList> build_header_list(const std::vector<HttpHeader>& headers)
{
    CurlList list;
    // curl_slist_append returns null on failure and leaves the old list intact, still owned by
    // `list`. On success it returns the head, the same pointer as before unless the list was
    // empty, so ownership is released before reset() takes it again; otherwise the list could be
    // freed while in use.
    auto append = [&](const std::string& line) -> bool {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown)
            return false;
        (void)list.release();
        list.reset(grown);
        return true;
    };
    for (const auto& header : headers) {
        // A line break would let a value start a header (or a body) of its own.
        if (header.name.empty() || has_line_break(header.name) || has_line_break(header.value)
            || header.name.find(':') != std::string::npos)
            return Error { "invalid request header" };
        if (!append(header.name + ": " + header.value))
            return Error { "out of memory" };
    }
    // libcurl would otherwise wait for "100 Continue" before sending larger bodies.
    if (!append("Expect:"))
        return Error { "out of memory" };
    return list;
}

void apply_method(CURL* easy, const HttpRequest& request)
{
    // GET with a body falls through to the POST set-up below and gets its method name back from
    // CURLOPT_CUSTOMREQUEST.
    if (request.method == "GET" && request.body.empty()) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        return;
    }
    // NOBODY keeps libcurl from waiting for a body that a HEAD answer announces but does not
    // carry. A body in the request is not sent.
    if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        return;
    }
    if (!request.body.empty() || request.method == "POST") {
        // The explicit size lets a body contain zero bytes. libcurl does not copy POSTFIELDS, so
        // `request` must stay unchanged until the transfer ends.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (request.method != "POST")
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

Result<HttpResponse> perform(const Settings& settings, const HttpClientOptions& options,
    const HttpRequest& request, std::stop_token cancel)
{
    // A request cancelled while it waited for a pool thread ends here without opening a
    // connection.
    if (cancel.stop_requested())
        return Error { "request cancelled" };
    CurlEasy easy(curl_easy_init());
    if (!easy)
        return Error { "could not start an HTTP request" };
    auto header_list = build_header_list(request.headers);
    if (!header_list)
        return header_list.error();

    // Lives on this stack frame; that is enough, because curl_easy_perform blocks and runs the
    // callbacks inside the call.
    Transfer transfer { options, cancel, easy.get() };
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for its timeouts, which would not suit a process with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // No proxy, ever: loopback must never go through http_proxy, and outside HTTPS is verified end to end.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.test_ca_file.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, settings.test_ca_file.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, options.protocols.c_str());
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, options.protocols.c_str());
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, options.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(options.max_redirects));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    auto total = request.total_timeout.value_or(options.total_timeout);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    // Refuses a body whose announced length is already too large; on_body_bytes counts the ones
    // that announce none.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes));
    if (options.low_speed) {
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, options.low_speed->bytes_per_second);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed->period.count()));
    }
    if (options.user_agent)
        curl_easy_setopt(e, CURLOPT_USERAGENT, options.user_agent->c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list->get());
    apply_method(e, request);

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body_bytes);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default, and without them on_progress would never see the
    // cancellation.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &transfer);

    CURLcode code = curl_easy_perform(e);
    if (code == CURLE_FILESIZE_EXCEEDED)
        return Error { options.too_large_message };
    // Both conditions are needed: one address may be refused and the next one connect, and then
    // the request goes on as usual.
    if (code == CURLE_COULDNT_CONNECT && transfer.refused_address)
        return Error { "blocked address" };
    // Our own reason comes first, then libcurl's detailed text, then the general text for the code
    // when the buffer stayed empty.
    if (code != CURLE_OK) {
        if (transfer.abort_reason)
            return *transfer.abort_reason;
        return Error { error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code)) };
    }
    // A response without a body (204, HEAD) still passes the caller's header check.
    if (!transfer.report_headers())
        return *transfer.abort_reason;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

} // namespace

HttpHeader bearer_authorization(const Secret& token)
{
    return { "Authorization", "Bearer " + std::string(token.view()) };
}

std::string HttpResponse::header(std::string_view name) const
{
    for (const auto& header : headers) {
        if (equals_ascii_ignoring_case(header.name, name))
            return header.value;
    }
    return {};
}

HttpClient::HttpClient(Runtime& runtime, const Settings& settings, HttpClientOptions options)
    : m_runtime(runtime)
    , m_settings(settings)
    , m_options(std::move(options))
{
    // main() should have done this before any thread started; a test or tool that did not still
    // gets it done exactly once.
    http_client_global_init();
}

Task<Result<HttpResponse>> HttpClient::send(HttpRequest request, std::stop_token cancel) const
{
    // The lambda captures by reference: `request` and `cancel` live in this coroutine's frame,
    // which stays in place across the co_await. The client itself must outlive the task.
    co_return co_await m_runtime.on_network_pool(
        [&] { return perform(m_settings, m_options, request, cancel); });
}

void http_client_global_init()
{
    static std::once_flag once;
    // A caller that arrives during the first call waits until the set-up is finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
