#include "accounts/oauth_callback_listener.hpp"

#include "accounts/oauth_pages.hpp"
#include "base/constant_time.hpp"
#include "platform/runtime.hpp"
#include "platform/unique_fd.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/url/parse.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Strand = asio::strand<asio::io_context::executor_type>;

namespace {

constexpr std::size_t request_line_limit = 4096;
constexpr std::size_t request_head_limit = 16384; // the line and the headers (cookies of 127.0.0.1)

std::string os_error_text(int error)
{
    return std::strerror(error);
}

struct QueryPairs {
    std::optional<std::string> code, error, state;
};

// The request line's target as Beast's parser reads it; none when the line is not an HTTP request
// line. Only the first line has been read (the limits are on it), so it is handed over alone.
std::optional<std::string> request_target(std::string_view received)
{
    auto line = received.substr(0, received.find('\n'));
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    std::string head = std::string(line) + "\r\n\r\n";
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(head.size()));
    boost::system::error_code ec;
    parser.put(asio::buffer(head), ec);
    if (ec || !parser.is_header_done())
        return std::nullopt;
    return std::string(parser.get().target());
}

// Whether there is enough to answer: the headers have ended, the limit is reached, or the first
// line is in and is no request line (nothing after it can make it one). The browser's request is
// read whole, so that closing after the answer does not reset the connection under its page.
bool request_head_read(std::string_view received)
{
    if (received.size() >= request_head_limit)
        return true;
    auto line_end = received.find('\n');
    if (line_end == std::string_view::npos)
        return received.size() >= request_line_limit;
    if (!request_target(received))
        return true;
    return received.find("\r\n\r\n") != std::string_view::npos
        || received.find("\n\n") != std::string_view::npos;
}

// The query of the request's target, parsed as a URI reference so that only its query is looked
// at. Only the first of each key counts.
QueryPairs read_query(std::string_view received)
{
    auto target = request_target(received);
    QueryPairs pairs;
    if (!target || target->empty())
        return pairs;
    auto url = boost::urls::parse_uri_reference(*target);
    if (!url || !url->has_query())
        return pairs;
    // params() decodes %XX and reads "+" as a space, as a form's query means it.
    for (auto param : url->params()) {
        std::string key = param.key;
        std::string value = param.has_value ? param.value : std::string();
        std::optional<std::string>* slot = key == "code" ? &pairs.code
            : key == "error"                             ? &pairs.error
            : key == "state"                             ? &pairs.state
                                                         : nullptr;
        if (slot && !*slot)
            *slot = std::move(value);
    }
    return pairs;
}

bool state_matches(const std::optional<std::string>& given, const std::string& expected)
{
    return given && constant_time_equal(*given, expected);
}

} // namespace

struct CallbackConnection::State {
    tcp::socket socket;
    bool handed_over = false; // answered by its own coroutine, not closed with the rest when the wait ends
    bool has_sent = false; // a byte of its request has arrived
    bool has_finished = false; // its request line and headers are in, or it was given up on
};

struct OAuthCallbackListener::State {
    Strand strand;
    tcp::acceptor acceptor;
    std::string expected_state;
    CallbackTiming timing;
    std::vector<std::weak_ptr<CallbackConnection::State>> open;
    std::optional<std::optional<CallbackCode>> outcome; // set once: a code, or the wait ended without one
    std::unique_ptr<asio::steady_timer> wake;
    bool replaced = false; // a newer attempt has begun: this one's redirect no longer signs in
    unsigned short port = 0;

    State(Strand s)
        : strand(s)
        , acceptor(s)
    { }

    void finish(std::optional<CallbackCode> result)
    {
        if (outcome)
            return;
        outcome = std::move(result);
        if (wake)
            wake->cancel();
    }

    std::size_t open_count()
    {
        std::erase_if(open, [](const auto& weak) { return weak.expired(); });
        return open.size();
    }

    // Closes the oldest open connection whose request is not in yet; false when there is none.
    bool drop_oldest_unfinished()
    {
        for (auto& weak : open) {
            auto connection = weak.lock();
            if (connection && !connection->has_finished && !connection->handed_over
                && connection->socket.is_open()) {
                boost::system::error_code ignored;
                connection->socket.close(ignored);
                return true;
            }
        }
        return false;
    }
};

namespace {

asio::awaitable<void> write_and_close(
    std::shared_ptr<CallbackConnection::State> connection, std::string bytes)
{
    boost::system::error_code ec;
    co_await asio::async_write(
        connection->socket, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
    connection->socket.shutdown(tcp::socket::shutdown_both, ec);
    connection->socket.close(ec);
}

asio::awaitable<void> serve_connection(std::shared_ptr<OAuthCallbackListener::State> listener,
    std::shared_ptr<CallbackConnection::State> connection)
{
    // A silent connection (a browser's pre-connect) is closed after a short while and delays
    // nobody; one that has begun its request has until the longer deadline to finish its head.
    auto close_at = [weak = std::weak_ptr(connection)](boost::system::error_code ec) {
        if (auto alive = weak.lock(); alive && !ec)
            alive->socket.close(ec);
    };
    auto accepted = std::chrono::steady_clock::now();
    asio::steady_timer deadline(
        listener->strand, std::min(listener->timing.silent_deadline, listener->timing.read_deadline));
    deadline.async_wait(close_at);
    std::string received;
    char chunk[1024];
    while (!request_head_read(received)) {
        boost::system::error_code ec;
        std::size_t want = std::min(sizeof chunk, request_head_limit - received.size());
        std::size_t got = co_await connection->socket.async_read_some(
            asio::buffer(chunk, want), asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            break;
        if (!connection->has_sent) {
            connection->has_sent = true;
            deadline.expires_at(accepted + listener->timing.read_deadline); // cancels the short wait
            deadline.async_wait(close_at);
        }
        received.append(chunk, got);
    }
    deadline.cancel();
    connection->has_finished = true;
    if (listener->outcome || received.empty())
        co_return;

    QueryPairs pairs = read_query(received);
    if (!pairs.code && !pairs.error) {
        boost::system::error_code ignored;
        connection->socket.close(ignored);
        co_return;
    }
    if (!state_matches(pairs.state, listener->expected_state)) {
        // Not our attempt's redirect (login CSRF, an injected code): refuse it now, keep waiting.
        std::string refusal = callback_http_answer(400, sign_in_failure_page());
        co_await write_and_close(connection, std::move(refusal));
        co_return;
    }
    if (listener->replaced) {
        // The consent of a superseded attempt: it must not sign in, and the tab says why.
        connection->handed_over = true;
        listener->finish(std::nullopt);
        std::string replaced = callback_http_answer(200, sign_in_replaced_page());
        co_await write_and_close(connection, std::move(replaced));
        co_return;
    }
    if (pairs.code) {
        connection->handed_over = true;
        listener->finish(CallbackCode { *pairs.code, std::make_unique<CallbackConnection>(connection) });
        co_return;
    }
    // The user declined: say so at once instead of leaving the tab spinning until the limit.
    connection->handed_over = true; // its page is on the way; the end of the wait must not cut it off
    listener->finish(std::nullopt);
    std::string failure = callback_http_answer(200, sign_in_failure_page());
    co_await write_and_close(connection, std::move(failure));
}

asio::awaitable<void> accept_connections(std::shared_ptr<OAuthCallbackListener::State> listener)
{
    for (;;) {
        boost::system::error_code ec;
        co_await listener->acceptor.async_wait(
            tcp::acceptor::wait_read, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || listener->outcome)
            co_return;
        UniqueFd fd(
            ::accept4(listener->acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd.is_open()) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
                continue;
            listener->finish(std::nullopt);
            co_return;
        }
        auto connection = std::make_shared<CallbackConnection::State>(tcp::socket(listener->strand));
        connection->socket.assign(tcp::v4(), fd.get(), ec);
        if (ec)
            continue;
        fd.release(); // the socket owns it now
        if (listener->open_count() >= listener->timing.max_connections
            && !listener->drop_oldest_unfinished()) {
            connection->socket.close(ec);
            continue;
        }
        listener->open.push_back(connection);
        asio::co_spawn(listener->strand, serve_connection(listener, connection), asio::detached);
    }
}

asio::awaitable<std::optional<CallbackCode>> wait_on_strand(
    std::shared_ptr<OAuthCallbackListener::State> listener)
{
    listener->wake = std::make_unique<asio::steady_timer>(listener->strand, listener->timing.overall);
    asio::co_spawn(listener->strand, accept_connections(listener), asio::detached);
    boost::system::error_code ec;
    co_await listener->wake->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (!listener->outcome)
        listener->outcome = std::optional<CallbackCode>();
    // The wait is over either way: later requests to the port are refused, idle ones dropped.
    listener->acceptor.close(ec);
    for (auto& weak : listener->open) {
        if (auto connection = weak.lock(); connection && !connection->handed_over)
            connection->socket.close(ec);
    }
    auto result = std::move(*listener->outcome);
    co_return result;
}

} // namespace

CallbackConnection::CallbackConnection(std::shared_ptr<State> state)
    : m_state(std::move(state))
{ }

CallbackConnection::~CallbackConnection()
{
    boost::system::error_code ignored;
    m_state->socket.close(ignored);
}

Task<void> CallbackConnection::answer(int status, std::string page)
{
    auto executor = m_state->socket.get_executor();
    std::string bytes = callback_http_answer(status, page);
    co_await asio::co_spawn(executor, write_and_close(m_state, std::move(bytes)), asio::use_awaitable);
}

Result<std::unique_ptr<OAuthCallbackListener>> OAuthCallbackListener::bind_loopback(Runtime& runtime)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.is_open())
        return Error { os_error_text(errno) };
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(fd.get(), SOMAXCONN) != 0)
        return Error { os_error_text(errno) };
    auto state = std::make_shared<State>(asio::make_strand(runtime.io()));
    boost::system::error_code ec;
    state->acceptor.assign(tcp::v4(), fd.get(), ec);
    if (ec)
        return Error { ec.message() };
    fd.release(); // the acceptor owns it now
    auto endpoint = state->acceptor.local_endpoint(ec);
    if (ec)
        return Error { ec.message() };
    state->port = endpoint.port();
    return std::make_unique<OAuthCallbackListener>(std::move(state));
}

OAuthCallbackListener::OAuthCallbackListener(std::shared_ptr<State> state)
    : m_state(std::move(state))
{ }

OAuthCallbackListener::~OAuthCallbackListener()
{
    // An attempt that never waited (the opener failed) still frees its port.
    asio::post(m_state->strand, [state = m_state] {
        boost::system::error_code ec;
        state->acceptor.close(ec);
    });
}

unsigned short OAuthCallbackListener::port() const
{
    return m_state->port;
}

Task<std::optional<CallbackCode>> OAuthCallbackListener::wait(
    std::string expected_state, CallbackTiming timing, std::stop_token replaced)
{
    m_state->expected_state = std::move(expected_state);
    m_state->timing = timing;
    // Runs on the claiming thread: the flag is set on the strand, which every connection reads on.
    std::stop_callback on_replaced(
        replaced, [state = m_state] { asio::post(state->strand, [state] { state->replaced = true; }); });
    co_return co_await asio::co_spawn(m_state->strand, wait_on_strand(m_state), asio::use_awaitable);
}
