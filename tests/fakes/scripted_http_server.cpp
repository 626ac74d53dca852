/*
 * Serves HTTP or HTTPS with blocking calls: one thread accepts, and each connection gets its own
 * thread that loops over read, handler and answer. Answers are written by hand as raw bytes, which
 * allows a false length, timed chunks or a body without end. The `stopping` flag ends loops and
 * pauses, while shutting down the sockets wakes threads blocked in a read or write. Handlers run
 * concurrently, and the destructor waits for them, so whoever owns a blocking handler must release
 * it first.
 */
#include "tests/fakes/scripted_http_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <cctype>
#include <list>
#include <mutex>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

bool same_name(const std::string& a, const std::string& b)
{
    // The size check comes first because this form of std::equal would read past the end of a
    // shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Any other status gets a placeholder phrase, as in "HTTP/1.1 503 Status"; clients go by the
// number.
std::string reason_for(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

// The first match wins. An absent header and an empty one both give "", and has_header() tells
// them apart.
std::string ScriptedRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (same_name(key, name))
            return value;
    return {};
}

bool ScriptedRequest::has_header(const std::string& name) const
{
    return std::any_of(
        headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); });
}

struct ScriptedHttpServer::State {
    Handler handler;
    // Empty for a plain server; its presence alone decides whether connections start with a
    // handshake.
    std::optional<asio::ssl::context> tls;
    asio::io_context io;
    tcp::acceptor acceptor { io };
    std::thread accept_thread;
    std::mutex mutex;
    // Finished threads stay listed until the destructor joins them; `mutex` guards this list and
    // `sockets`.
    std::list<std::thread> connections;
    std::list<std::shared_ptr<tcp::socket>> sockets;
    std::atomic<bool> stopping { false };
    std::atomic<std::size_t> accepted { 0 };
    std::atomic<std::size_t> body_bytes { 0 };
    std::atomic<std::size_t> in_progress { 0 };
    std::atomic<std::size_t> in_progress_peak { 0 };

    // A template so that the plain socket and the TLS stream share one request loop.
    template <typename Stream> void serve(Stream& stream)
    {
        // Outlives the single request, since a read may already hold bytes of the next one.
        beast::flat_buffer buffer;
        boost::system::error_code error;
        for (;;) {
            // A parser handles one message, so each request needs a new one. A body above 16 MiB
            // fails the read and ends the connection.
            http::request_parser<http::string_body> parser;
            parser.body_limit(16 * 1024 * 1024);
            http::read(stream, buffer, parser, error);
            if (error)
                return;
            auto& message = parser.get();
            ScriptedRequest request;
            request.method = std::string(message.method_string());
            request.target = std::string(message.target());
            for (const auto& field : message)
                request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            request.body = message.body();

            auto now = ++in_progress;
            auto peak = in_progress_peak.load();
            // Raises the peak without a lock. With now = 3 and peak = 2 it tries to store 3; if
            // another thread stored 3 first, the exchange fails, reloads peak as 3, and 3 > 3 ends
            // the loop.
            while (now > peak && !in_progress_peak.compare_exchange_weak(peak, now)) { }
            ScriptedAnswer answer = handler(request);
            // Counted down before the answer is written, so the peak measures overlapping handler
            // calls, not slow transfers.
            --in_progress;
            if (!answer_with(stream, answer, request.method == "HEAD"))
                return;
        }
    }

    // Sleeps in small steps; false once the server is stopping.
    bool pause(std::chrono::milliseconds delay)
    {
        // The steps of at most 5 ms let a long delay notice `stopping` soon, so the destructor's
        // join need not wait for the full delay.
        auto until = std::chrono::steady_clock::now() + delay;
        while (!stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                until - std::chrono::steady_clock::now(), std::chrono::milliseconds(5)));
        return !stopping;
    }

    template <typename Stream> bool write_counted(Stream& stream, const std::string& bytes, bool is_body)
    {
        boost::system::error_code error;
        // Writes everything or fails; after a failure `written` still holds the part that went
        // out, and that part is counted.
        auto written = asio::write(stream, asio::buffer(bytes), error);
        if (is_body)
            body_bytes += written;
        return !error;
    }

    // Returns true when the connection can take another request, and false when it must close
    // because of a failed write, a stop or an answer left incomplete.
    template <typename Stream> bool answer_with(Stream& stream, const ScriptedAnswer& answer, bool head_only)
    {
        std::string head
            = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_for(answer.status) + "\r\n";
        for (const auto& [name, value] : answer.headers)
            head += name + ": " + value + "\r\n";
        bool chunked = answer.body_kind != ScriptedAnswer::Body::Fixed;
        if (chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + std::to_string(answer.announced_length.value_or(answer.body.size()))
                + "\r\n";
        head += "\r\n";
        if (!write_counted(stream, head, false))
            return false;
        // A HEAD answer carries the same length or chunked header as GET but no body, and the
        // connection stays usable.
        if (head_only)
            return true;
        // With a 5-byte body and an announced length of 10, the 5 bytes go out and the result is
        // false.
        if (answer.body_kind == ScriptedAnswer::Body::Fixed) {
            if (!answer.body.empty() && !write_counted(stream, answer.body, true))
                return false;
            // An announced length longer than the body: the answer cannot complete, so close.
            return !answer.announced_length || *answer.announced_length == answer.body.size();
        }
        if (answer.body_kind == ScriptedAnswer::Body::Chunked) {
            char size[32];
            // Chunk sizes are hexadecimal: a 26-byte body is preceded by "1a".
            std::snprintf(size, sizeof size, "%zx\r\n", answer.body.size());
            // An empty body skips this step, because a chunk of size 0 is the end mark, which is
            // sent once below.
            if (!answer.body.empty()
                && !(write_counted(stream, size, false) && write_counted(stream, answer.body, true)
                    && write_counted(stream, "\r\n", false)))
                return false;
            return write_counted(stream, "0\r\n\r\n", false);
        }
        if (answer.body_kind == ScriptedAnswer::Body::Timed) {
            for (const auto& chunk : answer.chunks) {
                // The delay comes before its chunk. A stop during it drops the connection without
                // an end mark.
                if (!pause(chunk.delay))
                    return false;
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", chunk.bytes.size());
                // An empty chunk sends nothing and so acts as a pure delay.
                if (!chunk.bytes.empty()
                    && !(write_counted(stream, size, false) && write_counted(stream, chunk.bytes, true)
                        && write_counted(stream, "\r\n", false)))
                    return false;
            }
            if (answer.hang) {
                while (pause(std::chrono::milliseconds(10))) { }
                return false;
            }
            return write_counted(stream, "0\r\n\r\n", false);
        }
        // Endless: 64 KiB chunks, each beginning with the answer's body, until the client gives up
        // or the server stops.
        std::string chunk(64 * 1024, 'x');
        // Overwrites the start and keeps the size: body "abc" gives "abc" followed by 65533 times
        // 'x'. A body above 64 KiB is cut to fit.
        chunk.replace(0, std::min(answer.body.size(), chunk.size()), answer.body.substr(0, chunk.size()));
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        // A client that stops reading blocks the write, not this test; the destructor's socket
        // shutdown then makes the write fail.
        while (!stopping) {
            if (!(write_counted(stream, size, false) && write_counted(stream, chunk, true)
                    && write_counted(stream, "\r\n", false)))
                return false;
        }
        return false;
    }

    void serve_connection(std::shared_ptr<tcp::socket> socket)
    {
        if (tls) {
            // The stream refers to the socket without owning it, so the destructor can still reach
            // the same socket through the list.
            asio::ssl::stream<tcp::socket&> stream(*socket, *tls);
            boost::system::error_code error;
            stream.handshake(asio::ssl::stream_base::server, error);
            if (!error)
                serve(stream);
            stream.shutdown(error);
        } else {
            serve(*socket);
        }
        // Off the list before the close, under the lock the destructor shuts the listed sockets
        // down with: a closed descriptor's number may already belong to another connection.
        std::lock_guard lock(mutex);
        sockets.remove(socket);
        boost::system::error_code ignored;
        socket->shutdown(tcp::socket::shutdown_both, ignored);
        socket->close(ignored);
    }

    void accept_loop()
    {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(io);
            boost::system::error_code error;
            acceptor.accept(*socket, error);
            // The flag is checked as well as the error codes because the shutdown that wakes
            // accept() may report a different error.
            if (stopping || error == asio::error::operation_aborted || error == asio::error::bad_descriptor)
                return;
            if (error)
                continue;
            ++accepted;
            // Socket and thread are added under one lock, so the new thread cannot take its socket
            // off the list until both are in place.
            std::lock_guard lock(mutex);
            sockets.push_back(socket);
            connections.emplace_back([this, socket] { serve_connection(socket); });
        }
    }
};

ScriptedHttpServer::ScriptedHttpServer(Handler handler, std::optional<Tls> tls)
    : m_state(std::make_unique<State>())
{
    m_state->handler = std::move(handler);
    if (tls) {
        // Prepared before the accept thread starts, as connection threads use the context without
        // a lock.
        m_state->tls.emplace(asio::ssl::context::tls_server);
        m_state->tls->use_certificate_chain_file(tls->certificate_file);
        m_state->tls->use_private_key_file(tls->private_key_file, asio::ssl::context::pem);
    }
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    m_state->acceptor.open(endpoint.protocol());
    m_state->acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_state->acceptor.bind(endpoint);
    m_state->acceptor.listen();
    m_state->accept_thread = std::thread([state = m_state.get()] { state->accept_loop(); });
}

// The order matters: set the flag, stop accepting, then wake the connections. Once the accept
// thread is joined, neither list can gain an entry.
ScriptedHttpServer::~ScriptedHttpServer()
{
    m_state->stopping = true;
    boost::system::error_code ignored;
    // A blocking accept() wakes up when the listening socket is shut down.
    ::shutdown(m_state->acceptor.native_handle(), SHUT_RDWR);
    m_state->accept_thread.join();
    m_state->acceptor.close(ignored);
    std::list<std::thread> connections;
    {
        std::lock_guard lock(m_state->mutex);
        for (auto& socket : m_state->sockets)
            ::shutdown(socket->native_handle(), SHUT_RDWR);
        // Moved out so that the joins run without the lock, which each connection thread needs to
        // take its socket off the list before it ends.
        connections.swap(m_state->connections);
    }
    for (auto& connection : connections)
        connection.join();
}

unsigned short ScriptedHttpServer::port() const
{
    // The server binds to port 0, so the number the system chose is read back from the socket.
    return m_state->acceptor.local_endpoint().port();
}

std::string ScriptedHttpServer::origin() const
{
    return std::string(m_state->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

std::size_t ScriptedHttpServer::accepted_connections() const
{
    return m_state->accepted;
}
// Counts body bytes only, without headers or chunk framing, and over TLS their size before
// encryption.
std::size_t ScriptedHttpServer::body_bytes_sent() const
{
    return m_state->body_bytes;
}
std::size_t ScriptedHttpServer::answers_in_progress_peak() const
{
    return m_state->in_progress_peak;
}
