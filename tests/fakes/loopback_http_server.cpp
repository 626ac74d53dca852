/*
 * Serves HTTP with coroutines on one io_context that four threads run. One coroutine accepts
 * connections and spawns another for each, which reads a request, calls the handler, waits out any
 * hold and writes the answer, then repeats while the client keeps the connection alive. Handler
 * calls for different connections can overlap, so a handler must guard what it shares.
 */
#include "tests/fakes/loopback_http_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

bool same_name(std::string_view a, std::string_view b)
{
    // Names of different length compare unequal. The parameters are unsigned char because
    // std::tolower is undefined for negative values other than EOF.
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

bool FakeRequest::has_header(std::string_view name) const
{
    return std::ranges::any_of(headers, [&](const auto& h) { return same_name(h.first, name); });
}

std::string FakeRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (same_name(key, name))
            return value;
    }
    return {};
}

// The acceptor is built on `io`, so `io` has to stay declared before it.
struct LoopbackHttpServer::State {
    Handler handler;
    asio::io_context io;
    tcp::acceptor acceptor { io };
    std::vector<std::thread> threads;

    asio::awaitable<void> serve(tcp::socket socket)
    {
        beast::tcp_stream stream(std::move(socket));
        // Kept across requests: a read may take in the start of the next request, which the
        // following pass needs.
        beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> request;
            beast::error_code ec;
            co_await http::async_read(stream, buffer, request, asio::redirect_error(asio::use_awaitable, ec));
            // A client that closes the connection also ends up here, as an end-of-stream error.
            if (ec)
                co_return;
            FakeRequest seen { std::string(request.method_string()), std::string(request.target()), {},
                request.body() };
            for (const auto& field : request)
                seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            // Runs directly on an io_context thread, so a handler that blocks takes one of the
            // four away from other connections.
            FakeResponse answer = handler(seen);
            // Waits on a timer rather than sleeping, which leaves the thread free for other
            // connections during the hold.
            if (answer.hold.count() > 0) {
                asio::steady_timer timer(io, answer.hold);
                co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            }
            http::response<http::string_body> response { static_cast<http::status>(answer.status),
                request.version() };
            // set() replaces an earlier field of the same name, so of two equal names the last
            // value is sent.
            for (const auto& [name, value] : answer.headers)
                response.set(name, value);
            response.body() = std::move(answer.body);
            if (answer.chunked)
                response.chunked(true);
            else
                response.prepare_payload();
            response.keep_alive(request.keep_alive());
            co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
            if (ec || !request.keep_alive())
                co_return;
        }
    }

    asio::awaitable<void> accept_forever()
    {
        for (;;) {
            beast::error_code ec;
            tcp::socket socket
                = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec == asio::error::operation_aborted)
                co_return;
            if (ec)
                continue;
            asio::co_spawn(io, serve(std::move(socket)), asio::detached);
        }
    }
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler, unsigned short port)
    : m_state(std::make_unique<State>())
{
    m_state->handler = std::move(handler);
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    m_state->acceptor.open(endpoint.protocol());
    m_state->acceptor.bind(endpoint);
    m_state->acceptor.listen();
    // Spawned before the threads start: run() returns at once on a context that has no work.
    asio::co_spawn(m_state->io, m_state->accept_forever(), asio::detached);
    for (int i = 0; i < 4; ++i)
        m_state->threads.emplace_back([this] { m_state->io.run(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Makes run() return even with holds or reads pending. The joins then ensure no thread uses
    // the state when it is freed.
    m_state->io.stop();
    for (auto& thread : m_state->threads)
        thread.join();
}

unsigned short LoopbackHttpServer::port() const
{
    return m_state->acceptor.local_endpoint().port();
}

std::string LoopbackHttpServer::origin() const
{
    return "http://127.0.0.1:" + std::to_string(port());
}
