#pragma once

#include "platform/unique_fd.hpp"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A server on 127.0.0.1 that accepts every connection and then says nothing, ever: the slowest
// server a mail can point a fetch at. Holds the connections open until destroyed.
class TarpitServer {
public:
    TarpitServer();
    ~TarpitServer();
    TarpitServer(const TarpitServer&) = delete;
    TarpitServer& operator=(const TarpitServer&) = delete;

    unsigned short port() const { return m_port; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::size_t accepted_connections() const { return m_accepted.load(); }

private:
    void accept_loop();

    UniqueFd m_listener;
    UniqueFd m_wake_read, m_wake_write; // a byte here ends the accept loop
    unsigned short m_port = 0;
    std::atomic<std::size_t> m_accepted { 0 };
    std::mutex m_mutex;
    std::vector<UniqueFd> m_held;
    std::thread m_thread;
};
