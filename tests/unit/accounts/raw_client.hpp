/*
 * Gives tests a blocking TCP connection to a loopback port, with no HTTP logic beyond a helper
 * that formats a GET request. The constructor connects at once, tests write whatever bytes they
 * like, and reading runs until the other side closes, which tells an unanswered close from a
 * connection still open.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

// A bare TCP client for the loopback listener, the way a browser (or something hostile) talks.
class RawClient {
public:
    explicit RawClient(unsigned short port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_connected; }
    // MSG_NOSIGNAL keeps a write to a closed connection from killing the test process with
    // SIGPIPE.
    void send(const std::string& bytes) { (void)::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // Everything until the listener closes; none when it has not closed by the deadline.
    std::optional<std::string> read_until_closed(std::chrono::milliseconds deadline = std::chrono::seconds(5))
    {
        std::string received;
        auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            // The deadline covers the whole read: with 1 s allowed and 400 ms gone, poll waits 600
            // ms at most.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd wait { m_fd, POLLIN, 0 };
            if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[4096];
            auto got = ::recv(m_fd, chunk, sizeof chunk, 0);
            // An error such as a reset counts as closed too, and what came before it is returned.
            if (got <= 0)
                return received;
            received.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

inline std::string get_request(const std::string& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}
