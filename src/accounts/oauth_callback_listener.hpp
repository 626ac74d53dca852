#pragma once

#include "base/result.hpp"
#include "platform/task.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

class Runtime;

struct CallbackTiming {
    std::chrono::milliseconds overall { 300'000 }; // the whole wait for the browser
    // Per connection, from its accept: for its whole request line and headers. A browser sends
    // them at once; another local program that trickles bytes must not hold a slot for long.
    std::chrono::milliseconds read_deadline { 3'000 };
    std::chrono::milliseconds silent_deadline { 2'000 }; // per connection, for its first byte
    // Open at once. At the limit the oldest connection that has not finished its request is
    // dropped for the new one (idle pre-connects and trickling senders must not crowd out the
    // redirect); with none such, the new one is closed unread.
    std::size_t max_connections = 64;
};

// The browser's connection that brought the code; answered once the exchange has ended.
class CallbackConnection {
public:
    struct State;
    explicit CallbackConnection(std::shared_ptr<State> state);
    ~CallbackConnection();
    // Writes the answer page with `status` (200 or 400) and closes; write errors are ignored.
    Task<void> answer(int status, std::string page);

private:
    std::shared_ptr<State> m_state;
};

struct CallbackCode {
    std::string code;
    std::unique_ptr<CallbackConnection> browser;
};

// The loopback listener of one sign-in attempt, on 127.0.0.1 with a port the system picks.
// Lives on the async run time; waiting holds no thread.
class OAuthCallbackListener {
public:
    struct State;
    // The operating system's error text when the socket cannot be bound or its port read.
    static Result<std::unique_ptr<OAuthCallbackListener>> bind_loopback(Runtime& runtime);
    explicit OAuthCallbackListener(std::shared_ptr<State> state);
    ~OAuthCallbackListener();

    unsigned short port() const;

    // Serves every open connection together until one carries `code` with `expected_state`.
    // A `code` or `error` with a missing or wrong state is answered 400 with the failure page at
    // once and the wait goes on; an `error` with the right state (a declined consent) is answered
    // with the failure page and ends the wait without a code, as does the overall limit. Anything
    // else (a favicon request) is closed unanswered. When the wait ends the port is closed.
    // Once `replaced` is stopped no code is taken any more: the attempt's redirect is answered with
    // the replaced page and ends the wait without one, so the browser learns why.
    Task<std::optional<CallbackCode>> wait(
        std::string expected_state, CallbackTiming timing, std::stop_token replaced = {});

private:
    std::shared_ptr<State> m_state;
};
