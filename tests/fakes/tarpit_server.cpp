/*
 * Accepts connections on one thread and keeps them without reading or writing. That thread polls
 * the listener together with a pipe, and the destructor writes a byte to the pipe to end it before
 * joining. Accepted descriptors collect in m_held, so clients see an open but silent connection.
 */
#include "tests/fakes/tarpit_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

TarpitServer::TarpitServer()
{
    m_listener = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address leaves the port at 0, so the system picks one, and getsockname() writes it back
    // into `address`.
    if (!m_listener.is_open() || ::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0
        || ::listen(m_listener.get(), 64) != 0
        || ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("tarpit: cannot listen on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("tarpit: no pipe");
    m_wake_read = UniqueFd(ends[0]);
    m_wake_write = UniqueFd(ends[1]);
    // Started last, since the loop uses the listener and the pipe at once.
    m_thread = std::thread([this] { accept_loop(); });
}

TarpitServer::~TarpitServer()
{
    char byte = 0;
    (void)!::write(m_wake_write.get(), &byte, 1);
    m_thread.join();
}

void TarpitServer::accept_loop()
{
    for (;;) {
        pollfd waits[2] = { { m_listener.get(), POLLIN, 0 }, { m_wake_read.get(), POLLIN, 0 } };
        // An interrupted poll also returns a negative value and is simply repeated.
        if (::poll(waits, 2, -1) < 0)
            continue;
        // Checked before the listener, so waiting connections cannot delay the stop.
        if (waits[1].revents != 0)
            return;
        UniqueFd connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.is_open())
            continue;
        ++m_accepted;
        std::lock_guard lock(m_mutex);
        m_held.push_back(std::move(connection));
    }
}
