/*
 * Talks HTTP to a worker on the loopback address, either as one complete exchange or as a turn
 * whose body is read in chunks. Every network step runs as an operation inside `watched`, which
 * races it against a time limit and a cancel signal. The interruption closes the socket, so an
 * interrupted connection cannot be used again. Results come back as a variant: index 0 holds the
 * operation's value or error, index 1 the interruption. A turn is opened up to its response header
 * first, and its chunks are then read one after another from the same state.
 */
#include "agent/providers/ollama/worker_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <array>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Delivers the error code as part of the result instead of throwing, which is why the calls below
// unpack it and test it.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// 1 MiB. It bounds the body of a plain exchange and also stops rest_as_text.
constexpr std::uint64_t answer_body_limit = 1 << 20;
constexpr std::size_t chunk_capacity = 64 * 1024;

void close_quietly(beast::tcp_stream& stream)
{
    // Errors are dropped because the socket may not be connected yet, or may already be closed by
    // the peer.
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.socket().close(ignored);
}

// Ends when the limit passes or the turn's signal changes, and then closes the connection, so the
// exchange racing it ends too: an awaitable `||` waits for its losing branch to finish.
Task<WorkerInterruption> interruption(
    beast::tcp_stream& stream, WorkerWait wait, std::optional<WorkerInterruption>& fired)
{
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Without a limit the timer is set to the latest possible time, so the same race works and
    // only the signal or the finished operation ends it.
    if (wait.limit)
        timer.expires_after(*wait.limit);
    else
        timer.expires_at(asio::steady_timer::time_point::max());
    auto why = WorkerInterruption::TimedOut;
    if (wait.cancel) {
        // Index 0 means the signal wait ended first, by a change or by its channel closing.
        // Otherwise the timer won and `why` stays TimedOut.
        auto first = co_await (wait_cancel(*wait.cancel) || timer.async_wait(asio::use_awaitable));
        if (first.index() == 0)
            why = std::get<0>(first) == CancelWait::Changed ? WorkerInterruption::Cancelled
                                                            : WorkerInterruption::ChannelClosed;
    } else {
        co_await timer.async_wait(asio::use_awaitable);
    }
    // Set before the close: closing makes the operation fail, and `watched` has to find the reason
    // in place when that failure arrives.
    fired = why;
    close_quietly(stream);
    co_return why;
}

// The operation's result, or the interruption that came first. The result travels in an optional
// because a coroutine's value must be default-constructible to lose a race.
template <typename T>
Task<Watched<T>> watched(Task<std::optional<Result<T>>> operation, beast::tcp_stream& stream, WorkerWait wait)
{
    using namespace asio::experimental::awaitable_operators;
    // Lives in this frame and is written by the interruption through a reference; `||` returns
    // only after both branches have ended, so the reference holds.
    std::optional<WorkerInterruption> fired;
    auto first = co_await (std::move(operation) || interruption(stream, std::move(wait), fired));
    // The closed connection can end the operation before the interruption itself returns; once the
    // connection was closed on purpose, that is what happened, whichever branch came first.
    if (fired)
        co_return Watched<T> { std::in_place_index<1>, *fired };
    // Nothing fired, so the operation finished by itself and its optional is filled.
    co_return Watched<T> { std::in_place_index<0>, std::move(*std::get<0>(first)) };
}

http::request<http::string_body> worker_request(
    const WorkerEndpoint& endpoint, std::string_view method, std::string_view path, std::string body)
{
    // The 11 is HTTP version 1.1.
    http::request<http::string_body> request { http::string_to_verb(method), path, 11 };
    // Node answers 400 to a request without Host, and the worker refuses any other Host.
    request.set(http::field::host, "127.0.0.1:" + std::to_string(endpoint.port));
    request.set(worker_token_header, endpoint.token);
    // Each connection serves a single request; none is kept for reuse.
    request.set(http::field::connection, "close");
    // A body passed along with GET is dropped.
    if (method != "GET") {
        request.set(http::field::content_type, "application/json");
        request.body() = std::move(body);
    }
    // Has to follow the body, since it derives Content-Length from it.
    request.prepare_payload();
    return request;
}

Task<Result<void>> connect_and_send(
    beast::tcp_stream& stream, std::uint16_t port, http::request<http::string_body>& request)
{
    // Only the port comes from the caller; the address is always loopback.
    auto [connected]
        = co_await stream.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), use_tuple);
    if (connected)
        co_return Error { connected.message() };
    auto [written, size] = co_await http::async_write(stream, request, use_tuple);
    if (written)
        co_return Error { written.message() };
    co_return Result<void> {};
}

// Holds everything the asynchronous steps of one exchange refer to. It has to stay at one address
// until they have ended, so its owner keeps it on the heap.
struct Exchange {
    Exchange(const asio::any_io_executor& executor, http::request<http::string_body> message)
        : stream(executor)
        , request(std::move(message))
    { }
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response_parser<http::string_body> parser;
};

Task<std::optional<Result<WorkerAnswer>>> run_exchange(Exchange& exchange, std::uint16_t port)
{
    auto sent = co_await connect_and_send(exchange.stream, port, exchange.request);
    if (!sent)
        co_return sent.error();
    // Set before the read it governs. A longer body ends the read with an error, which is returned
    // as an ordinary Error.
    exchange.parser.body_limit(answer_body_limit);
    auto [read, size]
        = co_await http::async_read(exchange.stream, exchange.buffer, exchange.parser, use_tuple);
    if (read)
        co_return Error { read.message() };
    auto& response = exchange.parser.get();
    co_return WorkerAnswer { response.result_int(), std::move(response.body()) };
}

}

Task<Watched<WorkerAnswer>> exchange_with_worker(const WorkerEndpoint& endpoint, std::string_view method,
    std::string_view path, std::string body, WorkerWait wait)
{
    // Built outside the coroutine frame's temporaries: g++ 12 mishandles aggregates of prvalues there.
    auto exchange = std::make_unique<Exchange>(
        co_await asio::this_coro::executor, worker_request(endpoint, method, path, std::move(body)));
    // Awaited here rather than returned as a task, so that `exchange` outlives both branches of
    // the race.
    co_return co_await watched(run_exchange(*exchange, endpoint.port), exchange->stream, std::move(wait));
}

// The counterpart of Exchange for a body of unknown length: the parser writes into a buffer
// supplied for each read instead of collecting a string. It outlives the opening call, as it moves
// on into the WorkerTurnStream, and moving the pointer leaves the addresses inside unchanged.
struct WorkerTurnStream::State {
    State(const asio::any_io_executor& executor, http::request<http::string_body> message)
        : stream(executor)
        , request(std::move(message))
    { }
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response_parser<http::buffer_body> parser;
    std::array<char, chunk_capacity> chunk;
};

namespace {

Task<std::optional<Result<bool>>> open_turn(WorkerTurnStream::State& state, std::uint16_t port)
{
    auto sent = co_await connect_and_send(state.stream, port, state.request);
    if (!sent)
        co_return sent.error();
    // The stream is as long as the turn; its lines are bounded instead.
    state.parser.body_limit(boost::none);
    // Stops after the header. Body bytes that arrived with it stay in `buffer`, so read_chunk must
    // go on with the same buffer and parser.
    auto [read, size] = co_await http::async_read_header(state.stream, state.buffer, state.parser, use_tuple);
    if (read)
        co_return Error { read.message() };
    // The value only says that a header arrived. The HTTP status is not judged here; the caller
    // asks status() for it.
    co_return true;
}

Task<std::optional<Result<std::optional<std::string>>>> read_chunk(WorkerTurnStream::State& state)
{
    using Chunk = Result<std::optional<std::string>>;
    while (!state.parser.is_done()) {
        auto& body = state.parser.get().body();
        // Pointed at the start of `chunk` again for every read, because the parser moves these on
        // as it fills the space.
        body.data = state.chunk.data();
        body.size = state.chunk.size();
        auto [read, size]
            = co_await http::async_read_some(state.stream, state.buffer, state.parser, use_tuple);
        // need_buffer only says that the space is used up, so the bytes read are still delivered.
        if (read && read != http::error::need_buffer)
            co_return Chunk { Error { read.message() } };
        // The parser leaves the unused space in `size`: of 65536 bytes with 65000 left, 536 were
        // filled. A read can also fill none, for instance when it took in only chunk framing; the
        // loop then reads on, so that an empty piece is never returned.
        std::size_t filled = state.chunk.size() - state.parser.get().body().size;
        if (filled > 0)
            co_return Chunk { std::optional<std::string>(std::in_place, state.chunk.data(), filled) };
    }
    // An empty optional marks the end of the body, and every later call gives it again.
    co_return Chunk { std::optional<std::string> {} };
}

}

WorkerTurnStream::WorkerTurnStream(std::unique_ptr<State> state)
    : m_state(std::move(state))
{ }
// The moves and the destructor are defaulted here, where State is a complete type, as unique_ptr
// needs for deleting it. A stream that was moved from has no state and must not be used.
WorkerTurnStream::WorkerTurnStream(WorkerTurnStream&&) noexcept = default;
WorkerTurnStream& WorkerTurnStream::operator=(WorkerTurnStream&&) noexcept = default;
WorkerTurnStream::~WorkerTurnStream() = default;

unsigned WorkerTurnStream::status() const
{
    return m_state->parser.get().result_int();
}

Task<Watched<std::optional<std::string>>> WorkerTurnStream::next_chunk(WorkerWait wait)
{
    // One call at a time: each uses the same chunk, buffer and parser. The bytes are copied out,
    // so a returned piece survives the next call.
    co_return co_await watched(read_chunk(*m_state), m_state->stream, std::move(wait));
}

Task<std::string> WorkerTurnStream::rest_as_text(WorkerWait wait)
{
    std::string text;
    for (;;) {
        // `wait` is copied for every chunk, so its limit starts afresh each time and does not
        // bound the whole text.
        auto chunk = co_await next_chunk(wait);
        // Null when the wait was interrupted; otherwise it may still hold an error. Either way the
        // text gathered so far is given up.
        auto* read = std::get_if<0>(&chunk);
        if (!read || !*read)
            co_return std::string {}; // what cannot be read counts as empty
        // The size is tested before appending, so the text can pass 1 MiB by at most one chunk:
        // 1048576 + 65536 = 1114112 bytes.
        if (!**read || text.size() > answer_body_limit)
            co_return text;
        text += ***read;
    }
}

Task<Watched<WorkerTurnStream>> open_worker_turn(
    const WorkerEndpoint& endpoint, std::string body, WorkerWait wait)
{
    auto state = std::make_unique<WorkerTurnStream::State>(co_await asio::this_coro::executor,
        worker_request(endpoint, "POST", "/api/agent/turn", std::move(body)));
    // This wait covers connecting, sending and the header; reading the body takes a wait of its
    // own for each chunk.
    auto opened = co_await watched(open_turn(*state, endpoint.port), state->stream, std::move(wait));
    if (auto* interrupted = std::get_if<1>(&opened))
        co_return Watched<WorkerTurnStream> { std::in_place_index<1>, *interrupted };
    auto& result = std::get<0>(opened);
    // A failed connection or header is an error under index 0, apart from the interruptions under
    // index 1.
    if (!result)
        co_return Watched<WorkerTurnStream> { std::in_place_index<0>, result.error() };
    co_return Watched<WorkerTurnStream> { std::in_place_index<0>, WorkerTurnStream(std::move(state)) };
}
